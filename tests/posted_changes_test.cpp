// Changes to the table come only from a form posted by the guestbook's own
// pages: NEW, MODIFY and DELETE asked for by GET, or posted from a page of
// another site (as a browser's Origin, Referer or Sec-Fetch-Site tells, an
// Origin or Referer naming this site only by http or https), change nothing and
// answer the error page. Reads and the menu pages answer by GET and from
// anywhere, since people link to them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"

namespace {

using guestbook::FormFields;
using guestbook::ServerVariables;

// Golden page names, handed to EXPECT_PAGE. This one is due whenever the method is not POST, even
// for a request that also comes from another site, so the method is judged before the origin.
constexpr const char* NotPosted = "error-changes-must-be-posted";
// Due when the method is POST but one of the headers tells of another site, or names this one in a
// form that does not count.
constexpr const char* OtherSite = "error-form-posted-from-another-site";

// One request to the guestbook: the verb sent as its function and the form fields that go with it.
// The last test uses the same type for reads, which change nothing.
struct Change {
    std::string verb;
    FormFields fields;
};

// One change of each kind that the book of Ann and Bob accepts when it is
// posted plainly: a new entry, Ann's entry edited, and Bob's deleted.
std::vector<Change> Changes() {
    // A copy of the sample, so Ann herself stays as the book was built from her. Only the comment
    // differs; the rest of the form, her password included, is posted as it was.
    guestbook::Entry edited = sample::Ann;
    edited.comment = "Edited";
    FormFields modify{{"RECORD", "1"}};
    for (const auto& field : guestbook::EntryFields(edited)) modify.push_back(field);
    // A new entry needs no more than a name and a password; the fields not named here are posted
    // empty. DELETE names its entry by PAGE where MODIFY uses RECORD; both count from 1, so Bob is
    // 2.
    return {{"NEW", guestbook::EntryFields({.name = "Cy", .password = "cypw"})},
            {"MODIFY", modify},
            {"DELETE", {{"PAGE", "2"}, {"PASSWORD", sample::Bob.password}}}};
}

// A request that must change nothing: the method is sent exactly as written, the variables join
// the run's environment, and page is the golden page of the refusal.
struct RefusedCase {
    const char* name;
    const char* method;
    // Request headers under their CGI names, so HTTP_ORIGIN stands for Origin. A row with none of
    // them leaves the method as the only ground for refusal.
    ServerVariables variables;
    const char* page;
};

const std::vector<RefusedCase> RefusedCases = {
    {"GET", "GET", {}, NotPosted},
    {"get", "get", {}, NotPosted},
    {"GET from this site",
     "GET",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://book.test"}},
     NotPosted},
    {"GET from another site",
     "GET",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://evil.test"}},
     NotPosted},
    {"Origin of another host",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://evil.test"}},
     OtherSite},
    {"Origin null", "POST", {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "null"}}, OtherSite},
    {"Origin on another port",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://book.test:8080"}},
     OtherSite},
    {"Host on another port",
     "POST",
     {{"HTTP_HOST", "book.test:8080"}, {"HTTP_ORIGIN", "http://book.test"}},
     OtherSite},
    {"Origin of a longer host",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://book.test.evil.test"}},
     OtherSite},
    {"Origin without a scheme",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "book.test"}},
     OtherSite},
    {"Origin with an empty host",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://"}},
     OtherSite},
    {"Origin of another site, Referer of this one",
     "POST",
     {{"HTTP_HOST", "book.test"},
      {"HTTP_ORIGIN", "http://evil.test"},
      {"HTTP_REFERER", "http://book.test/marrowby/marrowby.exe?"}},
     OtherSite},
    {"Referer of another host, with a path",
     "POST",
     {{"HTTP_HOST", "book.test"},
      {"HTTP_REFERER", "http://evil.test/book.test/page.html?book.test"}},
     OtherSite},
    {"Referer with the host as its user name",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_REFERER", "http://book.test@evil.test/"}},
     OtherSite},
    {"Referer on another port",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_REFERER", "https://book.test:8443/marrowby/"}},
     OtherSite},
    {"Referer that is no address",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_REFERER", "about:blank"}},
     OtherSite},
    {"Origin of this host by ftp",
     "POST",
     {{"HTTP_HOST", "127.0.0.1:8080"}, {"HTTP_ORIGIN", "ftp://127.0.0.1:8080"}},
     OtherSite},
    {"Origin of this host with an empty scheme",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "://book.test"}},
     OtherSite},
    {"Referer of this host by another scheme",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_REFERER", "ws://book.test/marrowby/"}},
     OtherSite},
    {"Referer of this host by a longer scheme",
     "POST",
     {{"HTTP_HOST", "book.test"}, {"HTTP_REFERER", "httpx://book.test/"}},
     OtherSite},
    {"fetched cross-site, Origin of this host",
     "POST",
     {{"HTTP_HOST", "book.test"},
      {"HTTP_ORIGIN", "http://book.test"},
      {"HTTP_SEC_FETCH_SITE", "cross-site"}},
     OtherSite},
    {"fetched same-site, Origin of this host",
     "POST",
     {{"HTTP_HOST", "book.test"},
      {"HTTP_ORIGIN", "http://book.test"},
      {"HTTP_SEC_FETCH_SITE", "same-site"}},
     OtherSite},
    {"fetched cross-site, no Host", "POST", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, OtherSite},
    {"fetched by an unknown kind", "POST", {{"HTTP_SEC_FETCH_SITE", "sameorigin"}}, OtherSite},
    {"GET fetched cross-site", "GET", {{"HTTP_SEC_FETCH_SITE", "cross-site"}}, NotPosted},
};

// Tries each change against each row, so a check left out for one of the three verbs shows up
// under that verb's name in the trace.
TEST(PostedChanges, RefusedUnlessPostedFromThisSiteAndNothingChanges) {
    for (const Change& change : Changes()) {
        for (const RefusedCase& c : RefusedCases) {
            SCOPED_TRACE(change.verb + " " + c.name);
            // A new book for each pair. On a shared one, a change let through by mistake would
            // spoil the rows after it: once Bob is deleted, his entry is no longer there to
            // delete.
            sample::TwoEntryBook book;
            // Kept for comparison instead of expecting no log, because building the book may
            // already have written to it.
            const std::string log = ReadFileBytes(guestbook::ErrorLogPath(book.dir.path()));
            CgiResult run = guestbook::SendFunction(book.dir.path(), c.method, change.verb,
                                                    change.fields, c.variables);
            // A refusal is an ordinary answer to the visitor, so the run ends like a successful
            // one.
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_PAGE(run.output, c.page);
            // Compares the whole file, so a touched header date or deletion mark would count as a
            // change just as a new record does.
            EXPECT_EQ(book.current(), book.table);
            // Refusing a request adds nothing to the error log.
            EXPECT_EQ(ReadFileBytes(guestbook::ErrorLogPath(book.dir.path())), log);
        }
    }
}

// Needs no method or page of its own: each row is posted, and its answer is compared with that of
// the same change posted plainly.
struct AcceptedCase {
    const char* name;
    ServerVariables variables;
};

// A browser of this site, a plain client that sends neither header, and a
// server that passes no Host on.
const std::vector<AcceptedCase> AcceptedCases = {
    {"neither Origin nor Referer", {{"HTTP_HOST", "book.test"}}},
    {"Origin of this host", {{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://book.test"}}},
    {"Origin in other letter case",
     {{"HTTP_HOST", "Book.Test"}, {"HTTP_ORIGIN", "HTTPS://BOOK.test"}}},
    {"Origin with the same port",
     {{"HTTP_HOST", "127.0.0.1:8080"}, {"HTTP_ORIGIN", "http://127.0.0.1:8080"}}},
    {"Origin of this site, Referer of another",
     {{"HTTP_HOST", "book.test"},
      {"HTTP_ORIGIN", "http://book.test"},
      {"HTTP_REFERER", "http://evil.test/"}}},
    {"Referer of this host, with a path",
     {{"HTTP_HOST", "book.test"}, {"HTTP_REFERER", "http://book.test/marrowby/marrowby.exe?"}}},
    {"Referer of this host and port, with a query",
     {{"HTTP_HOST", "book.test:8080"}, {"HTTP_REFERER", "http://book.test:8080?page=1"}}},
    {"no Host", {{"HTTP_ORIGIN", "http://evil.test"}}},
    {"fetched same-origin",
     {{"HTTP_HOST", "book.test"},
      {"HTTP_ORIGIN", "https://book.test"},
      {"HTTP_SEC_FETCH_SITE", "same-origin"}}},
    {"fetched by the visitor's own hand",
     {{"HTTP_HOST", "book.test"}, {"HTTP_SEC_FETCH_SITE", "none"}}},
};

TEST(PostedChanges, PostedFromThisSiteOrByAPlainClientTheyChangeTheTableAsUsual) {
    for (const Change& change : Changes()) {
        // The reference for this change: its page and its table afterwards are what the accepted
        // rows below must reproduce.
        sample::TwoEntryBook plain;
        const CgiResult expected =
            guestbook::PostFunction(plain.dir.path(), change.verb, change.fields);
        // Without this, a change that failed everywhere would pass, since an untouched table
        // equals another untouched table.
        ASSERT_NE(plain.current(), plain.table) << change.verb;
        for (const AcceptedCase& c : AcceptedCases) {
            SCOPED_TRACE(change.verb + " " + c.name);
            // Each row starts again from two entries. On a shared book a second NEW would become
            // entry 4 instead of 3, and its page would differ from the expected one.
            sample::TwoEntryBook book;
            // The method is in lower case on purpose: it counts as POST whatever its letter case.
            CgiResult run = guestbook::SendFunction(book.dir.path(), "post", change.verb,
                                                    change.fields, c.variables);
            // Pages and records carry the time of the run, so these comparisons hold only while
            // both runs see the same pinned clock.
            EXPECT_EQ(run.output, expected.output);
            EXPECT_EQ(book.current(), plain.current());
        }
    }
}

// What people link to and what the pages' navigation posts: every read
// answers a GET, and a request from another site, with the page it gives
// a plain POST.
TEST(PostedChanges, ReadsAndMenuPagesAnswerByGetAndFromAnotherSite) {
    // One book serves all the requests, because none of them may change it; the last line of the
    // test checks that.
    sample::TwoEntryBook book;
    const std::vector<Change> reads = {
        {"UPDATE", {{"RECORD", "1"}}},
        {"LISTNEXT", {{"RECORD", "1"}}},
        {"LISTBACK", {{"RECORD", "9"}}},
        {"READGOTO", {{"RECORD", "2"}}},
        {"LOCATENEXT",
         {{"FIELDNAME", "NAME"},
          {"FIELDNUM", "2"},
          {"LOCATEVALUE", "bob"},
          {"DIRECTION", "NEXT"},
          {"RECORD", "0"}}},
    };
    // The same pair of headers gets a posted change refused in the table of refused cases.
    const ServerVariables foreign{{"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://evil.test"}};
    for (const Change& read : reads) {
        SCOPED_TRACE(read.verb);
        const CgiResult posted = guestbook::PostFunction(book.dir.path(), read.verb, read.fields);
        // The comparisons below prove only that the answers are alike, so the posted one is first
        // checked for the guestbook's title.
        EXPECT_NE(posted.output.find("<TITLE>Marrowby - "), std::string::npos);
        EXPECT_EQ(
            guestbook::SendFunction(book.dir.path(), "GET", read.verb, read.fields, foreign).output,
            posted.output);
        EXPECT_EQ(guestbook::SendFunction(book.dir.path(), "POST", read.verb, read.fields, foreign)
                      .output,
                  posted.output);
    }
    // NEW, UPDATE and DELETE are here as menu verbs: they open a page and change nothing, unlike a
    // function such as NEW with its fields.
    for (const char* verb : {"NEW", "LIST", "READ", "UPDATE", "LOCATE", "DELETE", "HELP", "MENU"}) {
        SCOPED_TRACE(verb);
        // Built by hand to send the verb in a query string, with a foreign Referer where the reads
        // had a foreign Origin. The clock is pinned so that the time in the footer matches the
        // posted page.
        CgiResult run =
            RunCgi({.program = MarrowbyProgram(),
                    .startedAs = book.dir.path() / "marrowby",
                    .environment = {{"REQUEST_METHOD", "GET"},
                                    {"QUERY_STRING", std::string("FILEBASE=MARROWBY&MENU=") + verb},
                                    {"HTTP_HOST", "book.test"},
                                    {"HTTP_REFERER", "http://evil.test/"}},
                    .body = "",
                    .workingDirectory = book.dir.path(),
                    .fakeTime = expected::FakeTime});
        EXPECT_EQ(run.output, guestbook::PostMenu(book.dir.path(), verb).output);
    }
    EXPECT_EQ(book.current(), book.table);
}

}  // namespace
