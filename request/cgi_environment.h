// The nineteen CGI variables a web server hands to a CGI program, read once
// from the request's parameters: the process environment of a CGI run, or
// the parameters a FastCGI request carries. Shared by the guestbook and the
// echo page, so it knows nothing of either.
#pragma once

#include <array>
#include <cstddef>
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

// What the web server said about one request: "NAME=value" texts ending in
// a null pointer, as environ and a FastCGI request's parameters both are.
// The texts belong to whoever made the list and outlive the request.
// Made with no list, it stands for the process environment as it is when
// a value is looked up: a CGI run's parameters.
class RequestParameters {
  public:
    constexpr RequestParameters() = default;
    explicit constexpr RequestParameters(const char* const* entries) : entries_(entries) {}

    // The first value of name, or the empty text when it is not there, as
    // getenv finds a variable.
    std::string_view Value(std::string_view name) const;

  private:
    const char* const* entries_ = nullptr;
};

// Each value views the parameters' own text (no copy); an unset variable
// is the empty text, never absent. Any other parameter (a header the
// server passes, a setting) is looked up by name.
struct CgiEnvironment {
    std::array<std::string_view, CgiVariableCount> values{};
    RequestParameters parameters;

    std::string_view operator[](CgiVariable variable) const { return values[variable]; }
    std::string_view Value(std::string_view name) const { return parameters.Value(name); }
};

// Where a POST body comes from: standard input for a CGI run, the
// request's own input stream for a FastCGI request.
class RequestBody {
  public:
    // Reads up to size bytes into buffer; fewer only when the body has
    // ended or cannot be read further.
    virtual std::size_t Read(char* buffer, std::size_t size) = 0;

  protected:
    ~RequestBody() = default;
};

// What the web server hands over for one request: its parameters and its
// body. Made empty, a CGI run's: the environment and standard input.
struct RequestInput {
    RequestParameters parameters;
    RequestBody* body = nullptr;  // nullptr: standard input
};

// All nineteen variables, read in order.
CgiEnvironment ReadCgiEnvironment(RequestParameters parameters = {});
