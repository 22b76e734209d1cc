// The Atom feed as the guestbook answers it for /marrowby/feed.atom, and the
// notices a signing and an edit note for the operator: run as a web server
// runs the program. (The feed through a served site and the mail through a
// real postfix: tests/notify/.)
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/table_checks.h"

namespace {

// Runs the program once as a web server would for a GET of the feed and returns its exit code and
// raw output, headers included. The clock is fixed and the time zone is Berlin, so times in the
// feed can be compared as literal text; a July entry carries the summer offset +02:00.
CgiResult ReadFeed(const std::filesystem::path& directory, guestbook::ServerVariables extra = {}) {
    std::map<std::string, std::string> environment{{"REQUEST_METHOD", "GET"},
                                                   {"SCRIPT_NAME", "/marrowby/feed.atom"},
                                                   {"HTTP_HOST", "guestbook.test"},
                                                   {"TZ", "Europe/Berlin"}};
    // Assignment through operator[] lets a caller replace a default as well as add a variable:
    // passing REQUEST_METHOD as POST overrides the GET above, while HTTP_IF_NONE_MATCH is simply
    // added.
    for (const auto& [name, value] : extra) environment[name] = value;
    CgiRequest request;
    request.program = MarrowbyProgram();
    request.startedAs = directory / "marrowby";
    request.environment = environment;
    request.fakeTime = expected::FakeTime;
    return RunCgi(request);
}

// Returns the value of one response header, or an empty string if it is absent. The name must
// follow a newline, so a header on the very first line of the output is not found.
std::string Header(const std::string& output, const std::string& name) {
    const std::size_t start = output.find("\n" + name + ": ");
    // A hit beyond the first blank line lies in the body, not the headers, and counts as absent.
    if (start == std::string::npos || start > output.find("\n\n"))
        return {};
    // The 3 covers the newline before the name and the colon and space after it: for ETag the
    // value starts 7 characters past the hit.
    const std::size_t from = start + name.size() + 3;
    return output.substr(from, output.find('\n', from) - from);
}

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so a caller
// sees a missing file as missing text.
std::string FileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Feed, ShowsTheVisibleEntriesAsTextWithTheirPlaceAndNoPrivateField) {
    ScratchDirectory dir;
    // The name holds markup and an already escaped ampersand, so the feed has to escape it once
    // more: "&amp;" must come out as "&amp;amp;". Each private field has a distinctive value that
    // can be searched for in the body.
    guestbook::SignBook(dir.path(), {.name = "Ann <b>&amp;</b>",
                                     .address = "Private Street 1",
                                     .city = "Leeds",
                                     .country = "UK",
                                     .postal = "PRIVPOST",
                                     .phone = "5550001",
                                     .email = "ann@private.example",
                                     .fax = "5550002",
                                     .webPage = "http://ann.example/",
                                     .comment = "Hello \"there\"",
                                     .password = "PrivatePw"});
    guestbook::SignBook(dir.path(), {.name = "Bob", .comment = "Gone", .password = "bobpw"});
    // Bob signed second, so his entry is record 2. Deleting it with his own password leaves Ann's
    // as the only visible entry.
    guestbook::PostFunction(dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});

    const CgiResult feed = ReadFeed(dir.path());
    EXPECT_EQ(feed.exitCode, 0);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // output begins with the content type and no Status line precedes it.
    EXPECT_EQ(feed.output.rfind("Content-Type: application/atom+xml; charset=utf-8\n", 0), 0u)
        << feed.output.substr(0, 200);
    EXPECT_FALSE(Header(feed.output, "ETag").empty());
    EXPECT_FALSE(Header(feed.output, "Last-Modified").empty());
    const std::string body = feed.output.substr(feed.output.find("\n\n") + 2);
    EXPECT_EQ(body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                         "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n",
                         0),
              0u);
    // The expected text runs on to the closing feed tag, so Ann's entry must also be the last one.
    // City and country are public and appear in the summary, unlike the street and postal code.
    const std::string entry =
        "  <entry>\n"
        "    <title type=\"text\">Ann &lt;b&gt;&amp;amp;&lt;/b&gt;</title>\n"
        "    <id>http://guestbook.test/marrowby/marrowby.exe?FILEBASE=MARROWBY&amp;"
        "FUNCTION=READGOTO&amp;RECORD=1</id>\n"
        "    <link rel=\"alternate\" type=\"text/html\" "
        "href=\"http://guestbook.test/marrowby/marrowby.exe?FILEBASE=MARROWBY&amp;"
        "FUNCTION=READGOTO&amp;RECORD=1\"/>\n"
        "    <updated>2026-07-04T09:05:30+02:00</updated>\n"
        "    <author><name>Ann &lt;b&gt;&amp;amp;&lt;/b&gt;</name></author>\n"
        "    <summary type=\"text\">From Leeds, UK\nWeb page: http://ann.example/</summary>\n"
        "    <content type=\"text\">Hello &quot;there&quot;</content>\n"
        "  </entry>\n"
        "</feed>\n";
    EXPECT_NE(body.find(entry), std::string::npos) << body;
    for (const char* absent : {"Bob", "Private Street", "PRIVPOST", "5550001", "5550002",
                               "ann@private.example", "PrivatePw"}) {
        EXPECT_EQ(body.find(absent), std::string::npos) << absent;
    }
}

TEST(Feed, ACopyStillCurrentIsAnswered304AndAnyOtherMethod405) {
    ScratchDirectory dir;
    guestbook::SignBook(dir.path(), {.name = "Ann", .password = "pw"});
    const CgiResult first = ReadFeed(dir.path());
    const std::string tag = Header(first.output, "ETag");
    ASSERT_FALSE(tag.empty());

    // The tag must be recognised alone, in its weak form, as a later item in a list, and through
    // the wildcard. The whole output is compared, so a 304 may carry no body and no further
    // header.
    for (const std::string& sent : {tag, "W/" + tag, "\"other\", " + tag, std::string("*")}) {
        const CgiResult again = ReadFeed(dir.path(), {{"HTTP_IF_NONE_MATCH", sent}});
        EXPECT_EQ(again.output, "Status: 304 Not Modified\nETag: " + tag +
                                    "\nLast-Modified: " + Header(first.output, "Last-Modified") +
                                    "\nCache-Control: no-cache\n\n")
            << sent;
    }
    EXPECT_EQ(ReadFeed(dir.path(), {{"HTTP_IF_NONE_MATCH", "\"other\""}}).output, first.output);

    guestbook::SignBook(dir.path(), {.name = "Bob", .password = "pw"});
    // The tag from before Bob's signing is now stale, so the full feed must come back under a new
    // tag. A 304 would repeat the old tag and fail the next check.
    const CgiResult changed = ReadFeed(dir.path(), {{"HTTP_IF_NONE_MATCH", tag}});
    EXPECT_NE(Header(changed.output, "ETag"), tag);
    EXPECT_NE(changed.output.find("<title type=\"text\">Bob</title>"), std::string::npos);

    const CgiResult posted = ReadFeed(dir.path(), {{"REQUEST_METHOD", "POST"}});
    EXPECT_EQ(posted.output.rfind("Status: 405 Method Not Allowed\n", 0), 0u) << posted.output;
}

TEST(Notices, ASigningAndAnEditAreNotedForTheOperatorAndABadSettingOnlyLogged) {
    ScratchDirectory dir;
    const guestbook::Entry ann{.name = "Ann", .comment = "Hi", .password = "pw"};
    const guestbook::ServerVariables notify{{"MARROWBY_NOTIFY", "owner@example.org"}};
    guestbook::SendFunction(dir.path(), "POST", "NEW", guestbook::EntryFields(ann), notify);
    guestbook::FormFields edit =
        guestbook::EntryFields({.name = "Ann", .comment = "Edited", .password = "pw"});
    // RECORD 1 selects Ann's entry, the first one signed, and the password sent with the edit is
    // the one she signed with.
    edit.insert(edit.begin(), {"RECORD", "1"});
    guestbook::SendFunction(dir.path(), "POST", "MODIFY", edit, notify);
    // The line break in this address would start a second mail header. The setting is refused, yet
    // the signing itself still goes through and answers with the Read page.
    const CgiResult refused = guestbook::SendFunction(
        dir.path(), "POST", "NEW", guestbook::EntryFields(ann),
        {{"MARROWBY_NOTIFY", "owner@example.org\r\nBcc: other@example.org"}});
    EXPECT_NE(refused.output.find("<TITLE>Marrowby - Read</TITLE>"), std::string::npos);

    const std::string spool = FileText(dir.path() / "marrowby.NTF");
    // The first 51 bytes are left out of the comparison; if the file is shorter, substr throws and
    // the test fails. Each line after them holds a running number, the kind of notice, the record
    // number and the address. Comparing to the end of the file also proves that the refused
    // setting added no third line.
    EXPECT_EQ(spool.substr(51),
              "0000000001 new 0000000001 owner@example.org\n"
              "0000000002 edit 0000000001 owner@example.org\n");
    // The mask keeps just the ordinary permission bits, which must be exactly read and write for
    // the owner, with nothing for group or others.
    EXPECT_EQ(std::filesystem::status(dir.path() / "marrowby.NTF").permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(
        FileText(guestbook::ErrorLogPath(dir.path())).find("MARROWBY_NOTIFY Is No Mail Address"),
        std::string::npos);
}

// A spool that cannot be used costs the signing nothing: the entry stands,
// and the run logs the spool's failure once.
TEST(Notices, ASpoolThatCannotBeUsedIsLoggedOnceAndTheSigningStands) {
    ScratchDirectory dir;
    // The link points to a name that does not exist in the scratch directory, so the spool's path
    // is taken but has no file behind it.
    std::filesystem::create_symlink("nowhere", dir.path() / "marrowby.NTF");
    guestbook::SignBook(dir.path(), {.name = "Ann", .comment = "Hi", .password = "pw"});
    // Ann's signing ran without a notify address. Dropping the log after it means that the count
    // below covers Bob's run alone; remove does not fail if there is no log.
    std::filesystem::remove(guestbook::ErrorLogPath(dir.path()));
    const CgiResult signing = guestbook::SendFunction(
        dir.path(), "POST", "NEW",
        guestbook::EntryFields({.name = "Bob", .comment = "Hello", .password = "pw"}),
        {{"MARROWBY_NOTIFY", "owner@example.org"}});
    EXPECT_EQ(guestbook::StatusLineOf(signing.output), "Ready");
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(FileText(guestbook::ErrorLogPath(dir.path())));
    // This has to be an ASSERT, since the lines below index the first entry and would read past
    // the end of an empty log.
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].path, PathAsProgramSees(dir.path() / "marrowby.NTF"));
    EXPECT_EQ(log.entries[0].message, "Can't Append File");
}

}  // namespace
