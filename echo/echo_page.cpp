/*
 * Builds one HTML page from top to bottom: the content type header, a title table, a paragraph for
 * each listed variable, then the date and time and the product notice. The order of the calls is
 * the order of the markup, so a table opened by one call is closed by a later one. Nothing is
 * flushed here; main does that once the page is written.
 */
#include "echo/echo_page.h"

#include <array>

#include "request/content_type.h"
#include "request/instance_config.h"
#include "request/output_stream.h"

namespace {

// The variables the page lists, in order: all of them but CONTENT_LENGTH.
constexpr std::array<CgiVariable, 18> ListedVariables{
    ServerSoftware, ServerName,     GatewayInterface, ServerProtocol, ServerPort, RequestMethod,
    PathInfo,       PathTranslated, ScriptName,       QueryString,    RemoteHost, RemoteAddr,
    AuthType,       RemoteUser,     RemoteIdent,      ContentType,    HttpAccept, HttpUserAgent,
};

// On this page "%c" ends a line; it is not the guestbook's double quote.
void WriteLine(std::string_view pageTemplate,
               std::initializer_list<TemplateArgument> arguments = {}) {
    WriteTemplateWith(LineFeed, pageTemplate, arguments);
}

}  // namespace

void EchoPage(const CgiEnvironment& environment, const char* dateText, const char* timeText) {
    WriteContentType("text/html");
    WriteLine("<HTML><HEAD><TITLE>CGI Stats</TITLE></HEAD><BODY BGCOLOR=#CFCFCF>%c");
    // The percent sign is doubled because a single one starts a placeholder such as %s.
    WriteLine("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>%c");
    WriteLine("<TR><TD BORDER=2 BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF>%c");
    WriteLine("<CENTER>Echo CGI Stats</CENTER></FONT></TD></TR></TABLE>%c");
    WriteLine("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>%c");
    WriteLine("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000 ALIGN=TOP>%c");
    for (CgiVariable variable : ListedVariables) {
        // The two arguments fill the two %s in order, and %c takes none. The value can hold text
        // the client sent, such as the query string, so it is wrapped in Escaped.
        WriteLine("<P>%s = %s%c", {CgiVariableNames[variable], Escaped{environment[variable]}});
    }
    WriteLine("</P></FONT></TD></TR>%c");
    WriteLine("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF ALIGN=TOP>%c");
    WriteLine("<CENTER>System Date - %s - Time - %s</CENTER></TD></TR></FONT>%c",
              {dateText, timeText});
    WriteLine("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF ALIGN=TOP>%c");
    WriteLine("<CENTER>%s</CENTER></TD></TR></FONT>%c", {ProductNotice});
    WriteLine("</TABLE></BODY></HTML>%c");
}
