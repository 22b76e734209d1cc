// The nineteen CGI variables a web server hands to a CGI program, read once
// from the environment. Shared by the guestbook and the echo page, so it knows
// nothing of either.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// In the order both programs read them (and the echo page lists them).
enum CgiVariable : std::uint8_t {
    ServerSoftware,
    ServerName,
    GatewayInterface,
    ServerProtocol,
    ServerPort,
    RequestMethod,
    PathInfo,
    PathTranslated,
    ScriptName,
    QueryString,
    RemoteHost,
    RemoteAddr,
    AuthType,
    RemoteUser,
    RemoteIdent,
    ContentType,
    ContentLength,
    HttpAccept,
    HttpUserAgent,
    CgiVariableCount
};

inline constexpr std::array<const char*, CgiVariableCount> CgiVariableNames{
    "SERVER_SOFTWARE", "SERVER_NAME",    "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
    "REQUEST_METHOD",  "PATH_INFO",      "PATH_TRANSLATED",   "SCRIPT_NAME",     "QUERY_STRING",
    "REMOTE_HOST",     "REMOTE_ADDR",    "AUTH_TYPE",         "REMOTE_USER",     "REMOTE_IDENT",
    "CONTENT_TYPE",    "CONTENT_LENGTH", "HTTP_ACCEPT",       "HTTP_USER_AGENT",
};

// Each value views the environment's own text (no copy); an unset variable
// is the empty text, never absent.
struct CgiEnvironment {
    std::array<std::string_view, CgiVariableCount> values{};

    std::string_view operator[](CgiVariable variable) const { return values[variable]; }
};

// The variable's text, or the empty text when it is not set.
std::string_view ReadEnvValue(const char* name);

// All nineteen variables, read in order.
CgiEnvironment ReadCgiEnvironment();
