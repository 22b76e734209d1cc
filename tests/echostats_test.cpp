// The echo page through the real echostats program: every variable the web
// server passed, escaped, with the local date and time, for any request.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"

namespace {

// The listed variables in page order: CONTENT_LENGTH is not among them.
CgiResult RunEcho(const std::map<std::string, std::string>& environment,
                  const std::string& body = "", const std::string& fakeTime = expected::FakeTime) {
    // The pinned clock is what lets a page carrying date and time be compared with a stored one; a
    // test passes its own fakeTime only to see other clock texts.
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
    EXPECT_PAGE(run.output, "echo-empty-environment");
    // Thirty lines after the header, each ended by one line feed.
    std::string afterHeader = run.output.substr(std::string("Content-type: text/html\n\n").size());
    // Taking the header off by its length, 25 bytes, keeps its two line feeds out of the count;
    // substr throws if the output is shorter than that.
    EXPECT_EQ(std::count(afterHeader.begin(), afterHeader.end(), '\n'), 30);
    // The count alone would accept an empty line standing in for a missing one.
    EXPECT_EQ(afterHeader.find("\n\n"), std::string::npos);
}

TEST(Echostats, APostIsListedButItsBodyIsNeitherReadNorShown) {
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
    EXPECT_PAGE(run.output, "echo-all-variables");
    // The variable was in the environment above, so its absence here shows that it is left out on
    // purpose, not for want of a value.
    EXPECT_EQ(run.output.find("CONTENT_LENGTH"), std::string::npos);
    // This text occurs in the body and in no variable, so finding it would mean the body had
    // reached the page.
    EXPECT_EQ(run.output.find("BODY=1"), std::string::npos);
}

TEST(Echostats, ValuesAreEscapedNamesAreNot) {
    // Between them the values hold the markup characters, both kinds of quote, and three bytes
    // outside printable ASCII: 0x01, 0xE9 and 0x7F.
    const std::map<std::string, std::string> environment{
        {"REQUEST_METHOD", "GET"},
        {"QUERY_STRING", "a=<b>&c=\"d\""},
        {"HTTP_USER_AGENT", "<script>alert('x')</script> & co"},
        {"REMOTE_USER", std::string("\x01\xe9\x7f", 3)},
    };
    CgiResult run = RunEcho(environment);
    EXPECT_PAGE(run.output, "echo-markup-and-control-bytes");
    // Each character is escaped exactly once: <b> becomes &lt;b&gt;, and the & of &lt; must not
    // turn into &amp;lt;. The closing line feed in the sought text also shows that nothing follows
    // the value.
    EXPECT_NE(run.output.find("<P>QUERY_STRING = a=&lt;b&gt;&amp;c=&quot;d&quot;\n"),
              std::string::npos);
    EXPECT_EQ(run.output.find("<script>"), std::string::npos);
}

TEST(Echostats, EveryMethodGetsTheSamePage) {
    // Each method has a stored page of its own. The last case passes REQUEST_METHOD with an empty
    // value, unlike the first test, which does not pass it at all.
    const std::pair<const char*, const char*> methods[] = {
        {"GET", "echo-request-method-get"},   {"POST", "echo-request-method-post"},
        {"HEAD", "echo-request-method-head"}, {"DELETE", "echo-request-method-delete"},
        {"BREW", "echo-request-method-brew"}, {"", "echo-request-method-empty"},
    };
    for (const auto& [method, page] : methods) {
        // The body goes along without a CONTENT_LENGTH, for GET and HEAD too, and must make no
        // difference.
        CgiResult run = RunEcho({{"REQUEST_METHOD", method}}, "x=1");
        EXPECT_EQ(run.exitCode, 0) << method;
        EXPECT_PAGE(run.output, page) << method;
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
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process; zero
    // here means no signal ended the run.
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitCode, 0);
}

// A pinned time and the name of the page expected at that time.
struct ClockCase {
    const char* fakeTime;
    const char* page;
};

TEST(Echostats, DateAndTimeTextsOfTheLocalClock) {
    // The times cover single-digit parts, the last second of a year, midnight, and 29 February
    // 2000, a leap day because 2000 is divisible by 400.
    const ClockCase cases[] = {
        {"1996-07-04 09:05:00", "echo-empty-environment-1996-07-04-090500"},
        {"1999-12-31 23:59:59", "echo-empty-environment-1999-12-31-235959"},
        {"2026-01-02 00:00:00", "echo-empty-environment-2026-01-02-000000"},
        {"2000-02-29 12:00:09", "echo-empty-environment-2000-02-29-120009"},
    };
    for (const ClockCase& c : cases) {
        // Environment and body stay empty, so the clock is the only input that varies between
        // cases.
        EXPECT_PAGE(RunEcho({}, "", c.fakeTime).output, c.page) << c.fakeTime;
    }
}

}  // namespace
