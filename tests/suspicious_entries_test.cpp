// Suspicious entries held for the operator: with MARROWBY_HOLD_SUSPECT=1 a
// signing or an edit that breaks a rule (a link in the name, too many
// links, a repeated comment) is stored held, with the rules it broke in
// the held list and in marrowby-admin's held; every other entry is shown
// at once, its page and table byte for byte those of a book that holds
// nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"

namespace {

using guestbook::Entry;
using guestbook::FormFields;
using guestbook::ServerVariables;

// No spam filter answers in these tests: the port is one nothing listens on.
constexpr const char* NoSpamd = "127.0.0.1:9";

// Takes its argument by value, so a test can pass its own settings, such as a case's link
// allowance, and they stay unchanged while the copy gains the switch.
ServerVariables Suspecting(ServerVariables more = {}) {
    more.emplace("MARROWBY_HOLD_SUSPECT", "1");
    return more;
}

CgiResult Sign(const std::filesystem::path& dir, const Entry& entry,
               const ServerVariables& variables) {
    return guestbook::SendFunction(dir, "POST", "NEW", guestbook::EntryFields(entry), variables);
}

// RECORD goes first and the entry's own fields follow, password included. MODIFY checks that
// password, so the entry passed in has to carry the one stored in the record.
CgiResult Modify(const std::filesystem::path& dir, const std::string& record, const Entry& entry,
                 const ServerVariables& variables) {
    FormFields fields{{"RECORD", record}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return guestbook::SendFunction(dir, "POST", "MODIFY", fields, variables);
}

// The table's path is put before the command words, so callers write only the command and its
// arguments.
AdminResult Admin(const std::filesystem::path& dir, std::vector<std::string> words) {
    words.insert(words.begin(), guestbook::TablePath(dir).string());
    return RunAdmin(words);
}

// A list that was never written reads the same as an empty one, so the tests need not care which
// of the two the program leaves.
std::string HeldList(const std::filesystem::path& dir) {
    const std::filesystem::path path = dir / "marrowby.HLD";
    return std::filesystem::exists(path) ? ReadFileBytes(path) : "";
}

// Starts from the plain sample entry and sets just the fields named by member pointer, so a case
// shows only what makes it suspicious or not.
Entry With(std::initializer_list<std::pair<std::string Entry::*, std::string>> changes) {
    return sample::With(sample::Plain, changes);
}

// At 59 characters this is long enough for the repeat rule to apply, while the 17 characters of
// "Nice site, thanks" in the table below are not.
constexpr const char* LongComment = "What a lovely village, we will surely come back next summer";

// One entry and what the rules should say of it. The reasons are the exact text that
// marrowby-admin prints after "held for: ", joined by a comma and a blank when several rules are
// broken.
struct Case {
    const char* what;
    Entry entry;
    const char* reasons;  // empty: shown at once
    // Given only to the book under test; the twin is signed without any settings.
    ServerVariables more = {};
    // Signed before, in both books.
    std::vector<Entry> before = {};
};

const Case Cases[] = {
    {"clean", sample::Plain, ""},
    {"one link", With({{&Entry::comment, "See http://example.org/photos"}}), ""},
    {"two links", With({{&Entry::comment, "https://a.example and WWW.b.example"}}), ""},
    {"a link with www is one link", With({{&Entry::comment, "https://www.a.example/www.b"}}), ""},
    {"WEBPAGE plus two links",
     With({{&Entry::webPage, "http://mine.example"},
           {&Entry::address, "www.a.example"},
           {&Entry::comment, "http://b.example"}}),
     ""},
    {"a link in the name", With({{&Entry::name, "Cheap www.pills.example"}}), "link in name"},
    {"an address in the name", With({{&Entry::name, "sales@pills.example"}}), "link in name"},
    {"an at sign in the name is no address", With({{&Entry::name, "Ann @ home"}}), ""},
    {"three links over fields",
     With({{&Entry::address, "http://a.example"},
           {&Entry::city, "www.b.example"},
           {&Entry::comment, "hello HTTPS://c.example"}}),
     "links"},
    {"one link when none may be",
     With({{&Entry::comment, "www.a.example"}}),
     "links",
     {{"MARROWBY_HOLD_LINKS", "0"}}},
    {"three links when three may be",
     With({{&Entry::comment, "www.a.example www.b.example www.c.example"}}),
     "",
     {{"MARROWBY_HOLD_LINKS", "3"}}},
    {"two links when the allowance is no number",
     With({{&Entry::comment, "www.a.example www.b.example"}}),
     "",
     {{"MARROWBY_HOLD_LINKS", "two"}}},
    {"a repeat differing in case and blanks",
     With({{&Entry::name, "Bea"},
           {&Entry::comment,
            "what a LOVELY village,  we will surely "
            "come back   next Summer"}}),
     "repeated comment",
     {},
     {With({{&Entry::comment, LongComment}})}},
    {"a short repeat",
     With({{&Entry::comment, "Nice site, thanks"}}),
     "",
     {},
     {With({{&Entry::comment, "nice  site, THANKS"}})}},
    {"two rules at once",
     With({{&Entry::name, "http://x.example"},
           {&Entry::comment, "www.a.example www.b.example www.c.example"}}),
     "link in name, links"},
};

// Each case is signed into two equal books, one with the rules on and a twin with no settings. The
// twin supplies the expected bytes, so a clean entry must match it at once and a held one after
// approval.
TEST(SuspectEntries, EachRuleHoldsItsEntryWithItsReasonAndNothingElseIsHeld) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        sample::TwoEntryBook book;
        sample::TwoEntryBook twin;
        ServerVariables variables = Suspecting(c.more);
        variables.emplace("MARROWBY_SPAMD", NoSpamd);
        for (const Entry& earlier : c.before) {
            // The earlier entries go through the rules as well, so they must be clean themselves
            // or the comparisons below would fail.
            Sign(book.dir.path(), earlier, variables);
            Sign(twin.dir.path(), earlier, {});
        }
        // Two entries are in the book already, so the new one is number 3, or 4 when the case
        // signs one before it.
        const std::string number = std::to_string(3 + c.before.size());
        const CgiResult signing = Sign(book.dir.path(), c.entry, variables);
        const CgiResult plain = Sign(twin.dir.path(), c.entry, {});
        const std::string held = Admin(book.dir.path(), {"held"}).output;
        if (std::string(c.reasons).empty()) {
            EXPECT_EQ(signing.output, plain.output);
            EXPECT_EQ(book.current(), twin.current());
            EXPECT_EQ(held, "");
            // What follows applies to held entries only.
            continue;
        }
        EXPECT_PAGE(signing.output, "read-hidden-" + number + "-of-" + number + "-awaits-approval");
        EXPECT_NE(held.find("\n        held for: " + std::string(c.reasons) + "\n"),
                  std::string::npos)
            << held;
        // The listing has to open with this entry, "3@" for instance, so an earlier entry held by
        // mistake would show up here.
        EXPECT_EQ(held.substr(0, number.size() + 1), number + "@");
        const AdminResult json = Admin(book.dir.path(), {"held", "--format", "json"});
        EXPECT_NE(json.output.find("\"reasons\": [\""), std::string::npos) << json.output;
        // Approved, it is the entry the twin book shows.
        EXPECT_EQ(Admin(book.dir.path(), {"approve", number}).exitCode, 0);
        EXPECT_EQ(
            guestbook::PostFunction(book.dir.path(), "READGOTO", {{"RECORD", number}}).output,
            guestbook::PostFunction(twin.dir.path(), "READGOTO", {{"RECORD", number}}).output);
    }
}

// The name would also break the link rule, which shows the order: a blocked entry is turned away
// before it can be held, so neither the table nor the held list gains anything.
TEST(SuspectEntries, TheBlockListStillRefusesOutright) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    WriteFileBytes(dir / "marrowby.BLK", "pills.example\n");
    const CgiResult refused = Sign(dir, With({{&Entry::name, "www.pills.example"}}),
                                   Suspecting({{"MARROWBY_SPAMD", NoSpamd}}));
    EXPECT_NE(refused.output.find("Entry Refused"), std::string::npos);
    EXPECT_EQ(book.current(), book.table);
    EXPECT_EQ(HeldList(dir), "");
}

TEST(SuspectEntries, WithoutTheSettingNoRuleHoldsAnything) {
    // Only the exact value "1" turns the rules on; a trailing blank is enough to leave them off.
    for (const char* setting : {"", "0", "yes", "1 "}) {
        sample::TwoEntryBook book;
        sample::TwoEntryBook twin;
        const Entry spam = With({{&Entry::name, "www.pills.example"}});
        ServerVariables variables{{"MARROWBY_SPAMD", NoSpamd}};
        // The empty setting stands for the variable not being passed at all.
        if (*setting != '\0')
            variables.emplace("MARROWBY_HOLD_SUSPECT", setting);
        EXPECT_EQ(Sign(book.dir.path(), spam, variables).output,
                  Sign(twin.dir.path(), spam, {}).output)
            << setting;
        EXPECT_EQ(book.current(), twin.current()) << setting;
        EXPECT_EQ(HeldList(book.dir.path()), "") << setting;
    }
}

TEST(SuspectEntries, AnEditThatBreaksARuleWaitsForApprovalAndACleanOneIsShown) {
    sample::TwoEntryBook book;
    sample::TwoEntryBook twin;
    ServerVariables variables = Suspecting({{"MARROWBY_SPAMD", NoSpamd}});
    // Copied from the sample so that Bob's stored password goes along with every edit.
    Entry bob = sample::Bob;
    // Clean edits, the second keeping the first's long comment: an entry
    // is no repeat of itself.
    for (const char* city : {"York", "Leeds"}) {
        bob.comment = LongComment;
        bob.city = city;
        EXPECT_EQ(Modify(book.dir.path(), "2", bob, variables).output,
                  Modify(twin.dir.path(), "2", bob, {}).output)
            << city;
        EXPECT_EQ(book.current(), twin.current()) << city;
    }
    EXPECT_EQ(HeldList(book.dir.path()), "");

    // Three links, one over the default allowance.
    bob.comment = "www.a.example www.b.example www.c.example";
    const CgiResult held = Modify(book.dir.path(), "2", bob, variables);
    EXPECT_PAGE(held.output, "read-hidden-2-of-2-awaits-approval");
    EXPECT_PAGE(guestbook::PostFunction(book.dir.path(), "READGOTO", {{"RECORD", "2"}}).output,
                "read-hidden-2-of-2-awaits-approval");
    // A line is the record number in ten digits, a blank and ten places for reasons, here "l" for
    // links in the second. With its line end it takes 22 bytes, exactly twice the 11 of a line
    // without reasons.
    EXPECT_EQ(HeldList(book.dir.path()), "0000000002 -l--------\n");
    EXPECT_NE(Admin(book.dir.path(), {"held"}).output.find("\n        held for: links\n"),
              std::string::npos);
    EXPECT_EQ(Admin(book.dir.path(), {"check"}).exitCode, 0);

    // The twin takes the same edit with no rules on. Once approved, the held book must equal it
    // byte for byte, so holding leaves no mark in the table.
    Modify(twin.dir.path(), "2", bob, {});
    EXPECT_EQ(Admin(book.dir.path(), {"approve", "2"}).exitCode, 0);
    EXPECT_EQ(book.current(), twin.current());
    EXPECT_EQ(HeldList(book.dir.path()), "");
}

TEST(SuspectEntries, TheHeldListKeepsTheReasonsThroughARewriteAndOldListsReadAsBefore) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    // A list of the width every entry held without a rule has, and a
    // last line cut short by a full disk.
    WriteFileBytes(dir / "marrowby.HLD", "0000000001\n000000000");
    ServerVariables variables = Suspecting({{"MARROWBY_SPAMD", NoSpamd}});
    // Entry 1 is deleted by its owner with no hold settings, yet its line is expected to stay in
    // the list, both below and after the approval.
    guestbook::SendFunction(dir, "POST", "DELETE",
                            {{"PAGE", "1"}, {"PASSWORD", sample::Ann.password}}, {});
    Sign(dir, With({{&Entry::name, "a@b.example"}}), variables);
    Sign(dir, With({{&Entry::comment, "www.a www.b www.c"}}), variables);
    // The cut line had nine digits; it is filled up with "#" and a line end to the usual 11 bytes,
    // so the lines added after it start where a line should. The two signings become entries 3 and
    // 4, with "n" for a link in the name and "l" for links.
    EXPECT_EQ(HeldList(dir),
              "0000000001\n000000000#\n0000000003 n---------\n"
              "0000000004 -l--------\n");
    EXPECT_EQ(Admin(dir, {"approve", "3"}).exitCode, 0);
    // Approving rewrites the list: the line of entry 3 and the filled-up one go, while entry 4
    // keeps its reasons.
    EXPECT_EQ(HeldList(dir), "0000000001\n0000000004 -l--------\n");
}

// A stand-in for spamd on a Unix socket: takes one conversation, keeps
// what it was sent and gives the answer it was told to.
class FakeSpamd {
  public:
    // The socket is bound and listening before the constructor returns, so the guestbook can
    // connect right away. The path has to fit in sun_path with its closing zero.
    FakeSpamd(const std::filesystem::path& path, std::string answer) : path_(path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        // The answer is captured by value because the parameter is gone once the constructor
        // returns. The thread starts in the body, when request_ already exists.
        server_ = std::thread([this, answer] {
            // Waits until somebody connects, and both joins wait with it, so a test has to make
            // the guestbook call this socket.
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0)
                return;
            char buffer[4096];
            // Reads until the other side ends its sending, and only then answers. The guestbook
            // must therefore close its writing half and keep reading.
            for (ssize_t got; (got = ::read(peer, buffer, sizeof(buffer))) > 0;)
                request_.append(buffer, static_cast<std::size_t>(got));
            EXPECT_EQ(::write(peer, answer.data(), answer.size()),
                      static_cast<ssize_t>(answer.size()));
            ::close(peer);
        });
    }
    ~FakeSpamd() {
        // Request() may have joined the thread already, and joining twice throws; a thread left
        // unjoined would end the program when destroyed.
        if (server_.joinable())
            server_.join();
        ::close(listener_);
    }
    // What the guestbook sent, once the conversation is over.
    const std::string& Request() {
        server_.join();
        return request_;
    }

  private:
    std::filesystem::path path_;
    int listener_ = -1;
    std::thread server_;
    std::string request_;
};

TEST(SuspectEntries, TheSpamFilterIsAskedAsSpamcAsksAndItsVerdictHolds) {
    struct Answer {
        const char* what;
        std::string answer;
        bool held;
    };
    // Only a verdict of spam holds the entry. When spamd fails or says nothing, the entry is shown
    // at once and the error log tells of it.
    const Answer cases[] = {
        {"spam", "SPAMD/1.1 0 EX_OK\r\nSpam: True ; 6.2 / 5.0\r\n\r\n", true},
        {"no spam", "SPAMD/1.1 0 EX_OK\r\nSpam: False ; 1.0 / 5.0\r\n\r\n", false},
        {"a failure of spamd's own", "SPAMD/1.0 76 Bad header line: x\r\n", false},
        {"nothing", "", false},
    };
    for (const Answer& c : cases) {
        SCOPED_TRACE(c.what);
        sample::TwoEntryBook book;
        const std::filesystem::path socket = book.dir.path() / "spamd.sock";
        FakeSpamd spamd(socket, c.answer);
        const CgiResult signing =
            Sign(book.dir.path(), With({{&Entry::comment, "Cheap watches today"}}),
                 Suspecting({{"MARROWBY_SPAMD", socket.string()}}));
        const std::string& request = spamd.Request();
        // The first blank line ends the protocol header, and the 4 added below is its length. For
        // a body of 200 bytes the header text takes 36, the whole request 240, and 240 - 36 - 4
        // gives the 200 that Content-length must state.
        const std::size_t body = request.find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos) << request;
        EXPECT_EQ(request.substr(0, body + 4), "CHECK SPAMC/1.5\r\nContent-length: " +
                                                   std::to_string(request.size() - body - 4) +
                                                   "\r\n\r\n");
        // The search starts behind the protocol header, so the blank line it finds belongs to the
        // message itself, which has headers of its own before the entry's text.
        EXPECT_NE(request.find("\r\n\r\nName Ann\r\n", body + 4), std::string::npos) << request;
        EXPECT_NE(request.find("Comment \r\nCheap watches today\r\n"), std::string::npos);
        EXPECT_EQ(signing.output.find("Entry Awaits Approval") != std::string::npos, c.held);
        const std::string held = Admin(book.dir.path(), {"held"}).output;
        EXPECT_EQ(held.find("held for: spam filter") != std::string::npos, c.held) << held;
        // What spamd did not judge is said in the error log.
        const bool logged =
            ReadFileBytes(guestbook::ErrorLogPath(book.dir.path())).find("Spam Filter") !=
            std::string::npos;
        // True for the last two cases only: the first is held, and the second has a proper verdict
        // of "Spam: False".
        EXPECT_EQ(logged, !c.held && c.answer.find("Spam: False") == std::string::npos);
    }
}

}  // namespace
