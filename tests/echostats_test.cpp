// The echo page through the real echostats program: every variable the web
// server passed, escaped, with the local date and time, for any request.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_frame.h"

namespace {

// The listed variables in page order: CONTENT_LENGTH is not among them.
const char* const Listed[] = {
    "SERVER_SOFTWARE", "SERVER_NAME", "GATEWAY_INTERFACE", "SERVER_PROTOCOL", "SERVER_PORT",
    "REQUEST_METHOD",  "PATH_INFO",   "PATH_TRANSLATED",   "SCRIPT_NAME",     "QUERY_STRING",
    "REMOTE_HOST",     "REMOTE_ADDR", "AUTH_TYPE",         "REMOTE_USER",     "REMOTE_IDENT",
    "CONTENT_TYPE",    "HTTP_ACCEPT", "HTTP_USER_AGENT",
};

// On this page "%c" is a line feed, so the templates are filled here by hand.
std::string EchoPage(const std::map<std::string, std::string>& environment,
                     std::string_view date = expected::FakeDate,
                     std::string_view time = expected::FakeClock) {
    // The expected page is spelled out line by line, each line ending in one line feed; the
    // doubled one here closes the header. Tests compare whole pages for equality, so a changed
    // space or line end in the program's page must be matched here.
    std::string page = "Content-type: text/html\n\n";
    page += "<HTML><HEAD><TITLE>CGI Stats</TITLE></HEAD><BODY BGCOLOR=#CFCFCF>\n";
    page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
    page += "<TR><TD BORDER=2 BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF>\n";
    page += "<CENTER>Echo CGI Stats</CENTER></FONT></TD></TR></TABLE>\n";
    page += "<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%>\n";
    page += "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000 ALIGN=TOP>\n";
    // The walk follows Listed, not the map, which sorts by name. This gives page order, and a
    // variable passed but not listed, such as CONTENT_LENGTH, adds nothing.
    for (const char* name : Listed) {
        auto found = environment.find(name);
        // A variable that is absent and one set to nothing look alike: REMOTE_USER missing gives
        // "<P>REMOTE_USER = " with the space kept before the line feed.
        page += std::string("<P>") + name + " = " +
                expected::HtmlEscaped(found == environment.end() ? "" : found->second) + "\n";
    }
    page += "</P></FONT></TD></TR>\n";
    page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF ALIGN=TOP>\n";
    page += "<CENTER>System Date - " + std::string(date) + " - Time - " + std::string(time) +
            "</CENTER></TD></TR></FONT>\n";
    page += "<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF ALIGN=TOP>\n";
    page += "<CENTER>Marrowby Guestbook (C) 2026 Marrowby Software</CENTER></TD></TR></FONT>\n";
    page += "</TABLE></BODY></HTML>\n";
    return page;
}

// The default clock has to stay in step with the default date and time of EchoPage, since most
// tests leave all three out and compare the two results directly.
CgiResult RunEcho(const std::map<std::string, std::string>& environment,
                  const std::string& body = "", const std::string& fakeTime = expected::FakeTime) {
    return RunCgi({.program = EchostatsProgram(),
                   .startedAs = {},
                   .environment = environment,
                   .body = body,
                   .workingDirectory = {},
                   .fakeTime = fakeTime});
}

TEST(Echostats, AnEmptyEnvironmentListsEveryVariableEmpty) {
    CgiResult run = RunEcho({});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, EchoPage({}));
    // Thirty lines after the header, each ended by one line feed.
    std::string afterHeader = run.output.substr(std::string("Content-type: text/html\n\n").size());
    // Six lines open the page, one follows for each of the 18 listed variables, and six close it:
    // 6 + 18 + 6 = 30.
    EXPECT_EQ(std::count(afterHeader.begin(), afterHeader.end(), '\n'), 30);
    EXPECT_EQ(afterHeader.find("\n\n"), std::string::npos);
}

TEST(Echostats, APostIsListedButItsBodyIsNeitherReadNorShown) {
    // All 18 listed variables have a value here, so one dropped or put in the wrong place shows
    // up; CONTENT_LENGTH is the extra one that must stay off the page.
    const std::map<std::string, std::string> environment{
        {"REQUEST_METHOD", "POST"},
        {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        {"CONTENT_LENGTH", "23"},
        {"SERVER_SOFTWARE", "lighttpd/1.4"},
        {"SERVER_NAME", "guestbook.test"},
        {"GATEWAY_INTERFACE", "CGI/1.1"},
        {"SERVER_PROTOCOL", "HTTP/1.1"},
        {"SERVER_PORT", "8080"},
        {"PATH_INFO", "/extra"},
        {"PATH_TRANSLATED", "/srv/www/extra"},
        {"SCRIPT_NAME", "/marrowby/echostats"},
        {"REMOTE_HOST", "visitor"},
        {"REMOTE_ADDR", "127.0.0.1"},
        {"AUTH_TYPE", "Basic"},
        {"REMOTE_USER", "ann"},
        {"REMOTE_IDENT", "ident"},
        {"HTTP_ACCEPT", "text/html"},
        {"HTTP_USER_AGENT", "Mozilla/5.0"},
        {"QUERY_STRING", "q=1"},
    };
    CgiResult run = RunEcho(environment, "FILEBASE=MARROWBY&BODY=1");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, EchoPage(environment));
    // These two hold even if Listed and the program were both changed to show more, when the page
    // comparison alone would still pass.
    EXPECT_EQ(run.output.find("CONTENT_LENGTH"), std::string::npos);
    EXPECT_EQ(run.output.find("BODY=1"), std::string::npos);
}

TEST(Echostats, ValuesAreEscapedNamesAreNot) {
    const std::map<std::string, std::string> environment{
        {"REQUEST_METHOD", "GET"},
        {"QUERY_STRING", "a=<b>&c=\"d\""},
        {"HTTP_USER_AGENT", "<script>alert('x')</script> & co"},
        {"REMOTE_USER", std::string("\x01\xe9\x7f", 3)},
    };
    CgiResult run = RunEcho(environment);
    EXPECT_EQ(run.output, EchoPage(environment));
    // Written out by hand, so that this check does not depend on HtmlEscaped, which builds the
    // expected page above.
    EXPECT_NE(run.output.find("<P>QUERY_STRING = a=&lt;b&gt;&amp;c=&quot;d&quot;\n"),
              std::string::npos);
    // The page's own markup has no script tag, so finding one would mean the user agent's value
    // came through unescaped.
    EXPECT_EQ(run.output.find("<script>"), std::string::npos);
}

TEST(Echostats, EveryMethodGetsTheSamePage) {
    // The pages differ only in the REQUEST_METHOD line; an unknown method and an empty one are
    // answered like the rest, with no error page.
    for (const char* method : {"GET", "POST", "HEAD", "DELETE", "BREW", ""}) {
        const std::map<std::string, std::string> environment{{"REQUEST_METHOD", method}};
        CgiResult run = RunEcho(environment, "x=1");
        EXPECT_EQ(run.exitCode, 0) << method;
        EXPECT_EQ(run.output, EchoPage(environment)) << method;
    }
}

// The web server may close the pipe when its visitor has gone; the page is
// then written to nobody, and the run still ends with exit code 0.
TEST(Echostats, ARunWhoseVisitorHasGoneStillExitsWithZero) {
    CgiResult run = RunCgi({.program = EchostatsProgram(),
                            .startedAs = {},
                            .environment = {{"REQUEST_METHOD", "GET"}},
                            .body = "",
                            .workingDirectory = {},
                            .fakeTime = "",
                            .readerGone = true});
    // On POSIX systems a write to a pipe without a reader raises SIGPIPE, which by default ends
    // the process, so the signal is checked along with the exit code.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
}

// One moment as given to the program, with dashes, and the two texts the page should show for it,
// the date with slashes.
struct ClockCase {
    const char* fakeTime;
    const char* date;
    const char* time;
};

TEST(Echostats, DateAndTimeTextsOfTheLocalClock) {
    // The cases cover leading zeros in month, day, hour and minute, the last second of a year,
    // midnight as 00 and the leap day of 2000.
    const ClockCase cases[] = {
        {"1996-07-04 09:05:00", "1996/07/04", "09:05:00"},
        {"1999-12-31 23:59:59", "1999/12/31", "23:59:59"},
        {"2026-01-02 00:00:00", "2026/01/02", "00:00:00"},
        {"2000-02-29 12:00:09", "2000/02/29", "12:00:09"},
    };
    for (const ClockCase& c : cases) {
        EXPECT_EQ(RunEcho({}, "", c.fakeTime).output, EchoPage({}, c.date, c.time)) << c.fakeTime;
    }
}

}  // namespace
