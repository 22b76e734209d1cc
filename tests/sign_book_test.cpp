// Signing the guestbook through the real program: the entry form, the
// capture and check of a posted form, the append, and the record page that
// shows the new entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_locks.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using expected::RecordAt;
using guestbook::Entry;
using guestbook::FormFields;
using sample::Ann;
using sample::Bob;
using sample::Markup;
using sample::Plain;
using sample::With;

// The fields of an entry with some replaced or left out, in form order.
FormFields EntryFieldsWith(const Entry& entry, const FormFields& replaced,
                           const std::vector<std::string>& omitted = {}) {
    FormFields fields;
    for (auto [name, value] : guestbook::EntryFields(entry)) {
        bool leftOut = false;
        for (const std::string& omit : omitted) leftOut = leftOut || omit == name;
        if (leftOut)
            continue;
        for (const auto& [replacedName, replacedValue] : replaced) {
            if (replacedName == name)
                value = replacedValue;
        }
        fields.emplace_back(name, value);
    }
    return fields;
}

std::uint32_t HeaderRecordCount(const std::string& table) {
    return static_cast<std::uint8_t>(table[4]) | static_cast<std::uint8_t>(table[5]) << 8 |
           static_cast<std::uint8_t>(table[6]) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(table[7])) << 24;
}

TEST(EntryForm, NewButtonShowsTheEmptyForm) {
    ScratchDirectory dir;
    CgiResult run = guestbook::PostMenu(dir.path(), "NEW");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "new-ready");
}

TEST(SignBook, AppendsEachEntryAndShowsItAsTheLastPage) {
    ScratchDirectory dir;
    CgiResult first = guestbook::SignBook(dir.path(), Ann);
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_PAGE(first.output, "read-ann-1-of-1");

    std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    ASSERT_EQ(table.size(), 1064u);
    EXPECT_EQ(HeaderRecordCount(table), 1u);
    EXPECT_EQ(table.substr(1, 3),
              std::string("\x7e\x07\x04", 3));  // last update 2026-07-04: 126 years after 1900
    EXPECT_EQ(RecordAt(table, 1), expected::RecordBytes(' ', "2026/07/04", "09:05:30", Ann));
    EXPECT_EQ(table.substr(1062), "\r\x1a");

    CgiResult second = guestbook::SignBook(dir.path(), Bob, "2026-07-05 18:30:01");
    EXPECT_PAGE(second.output, "read-bob-2-of-2-2026-07-05-183001");

    std::string grown = ReadFileBytes(guestbook::TablePath(dir.path()));
    ASSERT_EQ(grown.size(), 1064u + 581u);
    EXPECT_EQ(HeaderRecordCount(grown), 2u);
    EXPECT_EQ(grown.substr(1, 3), std::string("\x7e\x07\x05", 3));
    EXPECT_EQ(RecordAt(grown, 1), RecordAt(table, 1));
    EXPECT_EQ(RecordAt(grown, 2), expected::RecordBytes(' ', "2026/07/05", "18:30:01", Bob));
    EXPECT_EQ(grown.substr(1645 - 2), "\r\x1a");
}

// A form that is missing a field, or whose NAME or PASSWORD is empty, is
// never appended; which answer it gets depends on the first problem in field
// order, after every field has been captured.
struct RejectedForm {
    const char* what;
    FormFields fields;
    const char* page;  // the welcome page, or the form shown again
};

TEST(SignBook, RejectedFormsAreAnsweredByTheirFirstProblemAndNothingIsStored) {
    // The form comes back holding what was typed: no padding blanks, an
    // empty box for a field left empty (CITY below is stored as "No Entry"
    // once captured), and always an empty password box. A password the
    // table would store as nothing protects nothing: any blank at all
    // would open it.
    const RejectedForm cases[] = {
        {"WEBPAGE not posted at all", EntryFieldsWith(Ann, {}, {"WEBPAGE"}), "welcome"},
        {"COMMENT not posted", EntryFieldsWith(Ann, {}, {"COMMENT"}), "welcome"},
        {"FAX missing before an empty PASSWORD", EntryFieldsWith(Ann, {{"PASSWORD", ""}}, {"FAX"}),
         "welcome"},
        {"no fields at all", {}, "welcome"},
        {"NAME empty", EntryFieldsWith(Ann, {{"NAME", ""}}),
         "new-name-requires-entry-ann-without-name"},
        {"NAME empty before a missing ADDRESS", EntryFieldsWith(Ann, {{"NAME", ""}}, {"ADDRESS"}),
         "new-name-requires-entry-ann-without-name-address"},
        {"PASSWORD and CITY empty: CITY marked on the way",
         EntryFieldsWith(Ann, {{"PASSWORD", ""}, {"CITY", ""}}),
         "new-password-requires-entry-ann-without-city"},
        {"NAME and PASSWORD empty: NAME reported, later empties left as they are",
         guestbook::EntryFields({.city = "Leeds"}), "new-name-requires-entry-only-city"},
        {"PASSWORD of blanks only", EntryFieldsWith(Ann, {{"PASSWORD", "   "}}),
         "new-password-requires-entry-ann"},
        {"PASSWORD of characters the table never stores (accented letters, | } ~)",
         EntryFieldsWith(Ann, {{"PASSWORD", "\xC3\xA9|~}\xC3\xA9"}}),
         "new-password-requires-entry-ann"},
    };
    for (const RejectedForm& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        CgiResult run = guestbook::PostFunction(dir.path(), "NEW", c.fields);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, c.page);
        EXPECT_FALSE(std::filesystem::exists(guestbook::TablePath(dir.path())));
    }
}

// What a posted value becomes in the record: leading blanks skipped, control
// characters dropped, cut to the stored length, empty optional fields "No
// Entry", line breaks of COMMENT turned to blanks.
struct AcceptedForm {
    const char* what;
    Entry posted;
    Entry stored;      // trimmed values as the table holds them
    const char* page;  // the entry's record page
};

// The fields that become "No Entry" when they are posted empty.
std::string Entry::*const OptionalFields[] = {
    &Entry::address, &Entry::city,  &Entry::state, &Entry::country, &Entry::postal,
    &Entry::phone,   &Entry::email, &Entry::fax,   &Entry::webPage, &Entry::comment};

// The entry with every optional field it left empty as "No Entry".
Entry NoEntries(Entry entry) {
    for (std::string Entry::*field : OptionalFields) {
        if ((entry.*field).empty())
            entry.*field = "No Entry";
    }
    return entry;
}

TEST(SignBook, StoresEachValueCapturedToItsFieldsShape) {
    const std::string longWebPage = "http://example.org/" + std::string(60, 'w');
    const AcceptedForm cases[] = {
        {"only NAME and PASSWORD filled",
         {.name = "Ann", .password = "pw"},
         NoEntries({.name = "Ann", .password = "pw"}),
         "read-name-and-password-only-1-of-1"},
        {"values longer than their fields are cut",
         With(Plain, {{&Entry::name, std::string(45, 'N')},
                      {&Entry::webPage, longWebPage},
                      {&Entry::comment, std::string(300, 'x')},
                      {&Entry::password, "abcdefghij"}}),
         With(Plain, {{&Entry::name, std::string(40, 'N')},
                      {&Entry::webPage, longWebPage.substr(0, 60)},
                      {&Entry::comment, std::string(254, 'x')},
                      {&Entry::password, "abcdefgh"}}),
         "read-plain-cut-to-length-1-of-1"},
        {"COMMENT line breaks become blanks, carriage returns and tabs go",
         With(Plain, {{&Entry::comment, "line one\r\nline two\nthree\tfour"}}),
         With(Plain, {{&Entry::comment, "line one line two threefour"}}),
         "read-plain-comment-line-breaks-1-of-1"},
        {"leading blanks skipped, a NAME of blanks accepted",
         With(Plain, {{&Entry::name, "   "},
                      {&Entry::address, "   12 Road"},
                      {&Entry::comment, "  hi"},
                      {&Entry::password, "  pw"}}),
         With(Plain, {{&Entry::name, ""}, {&Entry::address, "12 Road"}, {&Entry::comment, "hi"}}),
         "read-plain-leading-blanks-1-of-1"},
    };
    for (const AcceptedForm& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        CgiResult run = guestbook::SignBook(dir.path(), c.posted);
        // The page shows the entry as the table holds it.
        EXPECT_PAGE(run.output, c.page);
        std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
        ASSERT_EQ(table.size(), 1064u);
        EXPECT_EQ(RecordAt(table, 1),
                  expected::RecordBytes(' ', "2026/07/04", "09:05:30", c.stored));
    }
}

TEST(SignBook, MarkupInEveryFieldIsShownAsText) {
    ScratchDirectory dir;
    Entry posted = Markup;
    posted.password = "";
    CgiResult again = guestbook::SignBook(dir.path(), posted);
    EXPECT_PAGE(again.output, "new-password-requires-entry-markup");
    EXPECT_EQ(again.output.find("<b>"), std::string::npos);

    CgiResult signed_ = guestbook::SignBook(dir.path(), Markup);
    EXPECT_PAGE(signed_.output, "read-markup-1-of-1");
    EXPECT_EQ(signed_.output.find("<script>"), std::string::npos);
    EXPECT_EQ(RecordAt(ReadFileBytes(guestbook::TablePath(dir.path())), 1),
              expected::RecordBytes(' ', "2026/07/04", "09:05:30", Markup));
}

// Another run in the middle of a write holds the store's locks. For as
// long as an append takes, even a slow one, the signing waits its turn and
// is stored; held past the store's bound, as by a run that never lets go,
// the visitor is told and the table is left as it was.
struct LockCase {
    const char* what;
    std::uint64_t offset;
    std::uint64_t length;
};
const LockCase AppendLocks[] = {
    {"the header lock of an append in progress", 0, 32},
    {"the record lock where the new entry goes", expected::RecordOffset(2), 1},
};

TEST(SignBook, AnotherRunsLockHeldAWhileDelaysTheAppend) {
    for (const LockCase& c : AppendLocks) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        ASSERT_EQ(guestbook::SignBook(dir.path(), Ann).exitCode, 0);
        std::filesystem::remove(guestbook::ErrorLogPath(dir.path()));
        HeldLock lock(guestbook::TablePath(dir.path()), c.offset, c.length);
        ASSERT_TRUE(lock.held());
        CgiResult run;
        std::thread signing([&] { run = guestbook::SignBook(dir.path(), Bob); });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        lock.Release();
        signing.join();
        EXPECT_PAGE(run.output, "read-bob-2-of-2");
        EXPECT_FALSE(std::filesystem::exists(guestbook::ErrorLogPath(dir.path())))
            << "waiting is no failure";
    }
}

TEST(SignBook, AnotherRunsLockHeldPastTheBoundStopsTheAppendAndKeepsTheTable) {
    for (const LockCase& c : AppendLocks) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        ASSERT_EQ(guestbook::SignBook(dir.path(), Ann).exitCode, 0);
        std::string before = ReadFileBytes(guestbook::TablePath(dir.path()));
        {
            HeldLock lock(guestbook::TablePath(dir.path()), c.offset, c.length);
            ASSERT_TRUE(lock.held());
            const auto start = std::chrono::steady_clock::now();
            CgiResult run = guestbook::SignBook(dir.path(), Bob);
            const auto waited = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_PAGE(run.output, "error-file-record-lock-error");
            EXPECT_GE(waited, StoreLockWait);
            EXPECT_LT(waited, StoreLockWait + std::chrono::seconds(1));
            // Reading goes on meanwhile.
            const CgiResult list = guestbook::PostMenu(dir.path(), "LIST");
            EXPECT_EQ(guestbook::StatusLineOf(list.output), "Ready");
        }
        EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), before);
        // Once the other run is done, the same entry goes in as the next page.
        EXPECT_PAGE(guestbook::SignBook(dir.path(), Bob).output, "read-bob-2-of-2");
    }
}

// Visitors signing at the same moment: every run waits its turn and shows
// its own entry as the page it really got; no two runs get the same page
// and no entry is lost.
TEST(SignBook, SimultaneousSigningsNeverShareAPageOrLoseAnEntry) {
    constexpr int Runs = 6;
    constexpr int SigningsPerRun = 6;
    ScratchDirectory dir;
    ASSERT_EQ(guestbook::SignBook(dir.path(), Ann).exitCode, 0);
    std::vector<pid_t> children;
    for (int run = 0; run < Runs; ++run) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < SigningsPerRun; ++i) {
                std::string name = "Guest " + std::to_string(run) + "-" + std::to_string(i);
                CgiResult result =
                    guestbook::SignBook(dir.path(), {.name = name, .password = "pw"});
                WriteFileBytes(dir.path() / (name + ".html"), result.output);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) ::waitpid(child, nullptr, 0);

    const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    const std::uint32_t count = HeaderRecordCount(table);
    ASSERT_EQ(table.size(), expected::TableDataStart + count * expected::TableRecordLength + 2);
    std::set<std::uint32_t> pagesShown;
    std::map<std::uint32_t, std::pair<std::string, std::string>> shownByPage;  // name, page
    for (int run = 0; run < Runs; ++run) {
        for (int i = 0; i < SigningsPerRun; ++i) {
            std::string name = "Guest " + std::to_string(run) + "-" + std::to_string(i);
            SCOPED_TRACE(name);
            std::string page = ReadFileBytes(dir.path() / (name + ".html"));
            std::size_t at = page.find("<B>Page #</B> ");
            ASSERT_NE(at, std::string::npos) << page;
            std::uint32_t pageNumber = static_cast<std::uint32_t>(std::stoul(page.substr(at + 14)));
            shownByPage[pageNumber] = {name, page};
            EXPECT_TRUE(pagesShown.insert(pageNumber).second)
                << "page " << pageNumber << " shown twice";
            ASSERT_LE(pageNumber, count);
            EXPECT_EQ(RecordAt(table, pageNumber).substr(19, 40), expected::Padded(name, 40));
        }
    }
    // Every record past Ann's is one that some run showed to its visitor.
    EXPECT_EQ(pagesShown.size(), count - 1);
    EXPECT_EQ(count, 1u + Runs * SigningsPerRun);

    // Each page is the one the same signings give one after another, in the
    // order of the pages they got.
    ScratchDirectory alone;
    ASSERT_EQ(guestbook::SignBook(alone.path(), Ann).exitCode, 0);
    for (const auto& [pageNumber, shown] : shownByPage) {
        SCOPED_TRACE(shown.first);
        EXPECT_EQ(
            shown.second,
            guestbook::SignBook(alone.path(), {.name = shown.first, .password = "pw"}).output);
    }
}

// The very first visitors arrive together: all find no table, one of them
// creates it, and the others wait for it and sign it in turn.
TEST(SignBook, FirstVisitorsArrivingTogetherAreAllStored) {
    constexpr int Runs = 12;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ScratchDirectory dir;
        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> children;
        for (int run = 0; run < Runs; ++run) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(start[1]);
                char go;
                (void)!::read(start[0], &go, 1);  // all set off when the pipe closes
                const std::string name = "First " + std::to_string(run);
                const CgiResult result =
                    guestbook::SignBook(dir.path(), {.name = name, .password = "pw"});
                WriteFileBytes(dir.path() / (name + ".html"), result.output);
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        for (pid_t child : children) ::waitpid(child, nullptr, 0);

        for (int run = 0; run < Runs; ++run) {
            const std::string page =
                ReadFileBytes(dir.path() / ("First " + std::to_string(run) + ".html"));
            EXPECT_EQ(guestbook::StatusLineOf(page), "Ready") << "run " << run;
        }
        EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count, static_cast<std::uint32_t>(Runs));
    }
}

// The faketime library the harness preloads, for a run that needs the gate
// library preloaded beside it.
std::string FakeTimeLibrary() {
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                  "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                  "/usr/lib/faketime/libfaketime.so.1"}) {
        if (::access(candidate, R_OK) == 0)
            return candidate;
    }
    return "";
}

// A signing of entry run with the gate library (tests/gate/fdatasync_gate.cpp)
// preloaded and told by gate what to do with the run's flushes; the clock
// is pinned beside it.
CgiRequest GatedSigning(const std::filesystem::path& dir, const Entry& entry,
                        const std::map<std::string, std::string>& gate) {
    FormFields fields{{"FILEBASE", "MARROWBY"}, {"FUNCTION", "NEW"}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    const std::string body = guestbook::FormBody(fields);
    std::string preload = FDATASYNC_GATE;
    if (!FakeTimeLibrary().empty())
        preload += ":" + FakeTimeLibrary();
    CgiRequest request{.program = MarrowbyProgram(),
                       .startedAs = dir / "marrowby",
                       .environment = {{"REQUEST_METHOD", "POST"},
                                       {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                       {"CONTENT_LENGTH", std::to_string(body.size())},
                                       {"LD_PRELOAD", preload},
                                       {"FAKETIME", expected::FakeTime},
                                       {"FAKETIME_NO_CACHE", "1"},
                                       {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
                                       {"TZ", "UTC"}},
                       .body = body,
                       .workingDirectory = dir,
                       .fakeTime = ""};  // pinned above, beside the gate
    request.environment.insert(gate.begin(), gate.end());
    return request;
}

// A signing held at its n-th flush by the gate library
// (tests/gate/fdatasync_gate.cpp) until Release(); its page is kept.
class HeldSigning {
  public:
    HeldSigning(const std::filesystem::path& dir, const Entry& entry, int flush)
        : gate_(dir / "gate") {
        ::mkfifo(gate_.c_str(), 0600);
        const CgiRequest request = GatedSigning(
            dir, entry,
            {{"MARROWBY_GATE", gate_.string()}, {"MARROWBY_GATE_CALL", std::to_string(flush)}});
        run_ = std::thread([this, request] {
            result_ = RunCgi(request);
            finished_ = true;
        });
        // Opening the FIFO for writing succeeds once the run has opened it
        // for reading, that is, once it stands at the flush.
        while (writer_ < 0 && !finished_) {
            writer_ = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer_ < 0)
                std::this_thread::yield();
        }
    }
    ~HeldSigning() { Release(); }

    // True while the run stands at the flush.
    bool held() const { return writer_ >= 0; }

    const CgiResult& Release() {
        if (writer_ >= 0)
            ::close(writer_);
        writer_ = -1;
        if (run_.joinable())
            run_.join();
        return result_;
    }

  private:
    std::filesystem::path gate_;
    std::thread run_;
    std::atomic<bool> finished_ = false;
    CgiResult result_;
    int writer_ = -1;
};

// The record count a table's header holds.
std::uint32_t CountedRecords(const std::string& table) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(table[4 + i]);
    return count;
}

// A signing whose record and end mark cannot be flushed to disk (its first
// flush) fails with the store's message and leaves the count as it was, so
// the header never counts a record without the end mark behind it; the
// next signing takes the same number and the table is whole again.
TEST(SignBook, AFlushThatFailsLeavesTheCountAsItWas) {
    sample::TwoEntryBook book;
    const std::filesystem::path& dir = book.dir.path();
    const CgiResult failed = RunCgi(GatedSigning(dir, Plain, {{"MARROWBY_FAIL_FLUSH", "1"}}));
    EXPECT_PAGE(failed.output, "error-file-cache-flush-error");
    const std::string table = book.current();
    ASSERT_GE(table.size(), 8u);
    EXPECT_EQ(CountedRecords(table), 2u);

    EXPECT_EQ(guestbook::StatusLineOf(guestbook::SignBook(dir, Plain).output), "Ready");
    const std::string after = book.current();
    EXPECT_EQ(CountedRecords(after), 3u);
    EXPECT_EQ(after.size(), expected::RecordOffset(4) + 2);
    EXPECT_EQ(after.substr(after.size() - 2), "\x0D\x1A");
}

// The very first signing creates the table: it builds the empty table
// aside and only then gives it the table's name. Stopped between any two
// steps of that while a second visitor signs, it loses nothing and holds
// up nobody: the second finds no table or a whole one, and the first, when
// it goes on, finds the second's table if that one got there first. The
// first run is held at a flush of its build: after its header (1), its
// descriptors and terminator (2), its end mark (3), the build's last flush
// (4), and after the name is given, before the directory is flushed (5).
TEST(SignBook, AFirstSigningStoppedBetweenItsStepsLosesNoEntry) {
    for (int flush : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE("held at flush " + std::to_string(flush));
        ScratchDirectory dir;
        HeldSigning first(dir.path(), Ann, flush);
        ASSERT_TRUE(first.held());
        CgiResult second;
        std::thread signing([&] { second = guestbook::SignBook(dir.path(), Bob); });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const std::string firstPage = first.Release().output;
        signing.join();
        // Once the table is whole the two appends take their turns in
        // either order.
        const bool annFirst = firstPage.find("<B>Page #</B> 1 ") != std::string::npos;
        const std::uint32_t annPage = annFirst ? 1 : 2;
        const std::uint32_t bobPage = 3 - annPage;
        EXPECT_PAGE(firstPage, annFirst ? "read-ann-1-of-1" : "read-ann-2-of-2");
        EXPECT_PAGE(second.output, annFirst ? "read-bob-2-of-2" : "read-bob-1-of-1");
        const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
        ASSERT_EQ(table.size(), 1645u);
        EXPECT_EQ(HeaderRecordCount(table), 2u);
        EXPECT_EQ(RecordAt(table, annPage),
                  expected::RecordBytes(' ', "2026/07/04", "09:05:30", Ann));
        EXPECT_EQ(RecordAt(table, bobPage),
                  expected::RecordBytes(' ', "2026/07/04", "09:05:30", Bob));
        EXPECT_EQ(table.substr(1643), "\r\x1a");
    }
}

// However long a first signing takes over building the table, a second
// one does not wait for it: it builds a table of its own, and the first
// then signs into that one.
TEST(SignBook, AFirstSigningBuildingTheTableHoldsUpNobody) {
    ScratchDirectory dir;
    HeldSigning first(dir.path(), Ann, 2);
    ASSERT_TRUE(first.held());
    const auto start = std::chrono::steady_clock::now();
    const CgiResult second = guestbook::SignBook(dir.path(), Bob);
    EXPECT_LT(std::chrono::steady_clock::now() - start, StoreLockWait);
    EXPECT_PAGE(second.output, "read-bob-1-of-1");

    EXPECT_PAGE(first.Release().output, "read-ann-2-of-2");
    const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    ASSERT_EQ(table.size(), 1645u);
    EXPECT_EQ(HeaderRecordCount(table), 2u);
    EXPECT_EQ(RecordAt(table, 1), expected::RecordBytes(' ', "2026/07/04", "09:05:30", Bob));
    EXPECT_EQ(RecordAt(table, 2), expected::RecordBytes(' ', "2026/07/04", "09:05:30", Ann));
    EXPECT_EQ(table.substr(1643), "\r\x1a");
    // Nothing but the table and the log of its first open is left beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"gate", "marrowby.DBF", "marrowby.ERR"}));
}

TEST(SignBook, ATableThatIsNotAGuestbookIsReportedAndLeftAlone) {
    ScratchDirectory dir;
    ASSERT_EQ(guestbook::SignBook(dir.path(), Ann).exitCode, 0);
    std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    table[32] = 'X';  // the DATE column renamed
    WriteFileBytes(guestbook::TablePath(dir.path()), table);
    CgiResult run = guestbook::SignBook(dir.path(), Bob);
    EXPECT_PAGE(run.output, "error-incorrect-database-file");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), table);
}

TEST(SetUpRun, CreatesAnEmptyTableAndAppendsNothing) {
    ScratchDirectory dir;
    auto setUp = [&] {
        return RunCgi({.program = MarrowbyProgram(),
                       .startedAs = dir.path() / "marrowby",
                       .environment = {},
                       .body = "",
                       .workingDirectory = dir.path(),
                       .fakeTime = expected::FakeTime});
    };
    EXPECT_EQ(setUp().exitCode, 0);
    std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    ASSERT_EQ(table.size(), 483u);
    EXPECT_EQ(HeaderRecordCount(table), 0u);

    ASSERT_EQ(guestbook::SignBook(dir.path(), Ann).exitCode, 0);
    std::string signedTable = ReadFileBytes(guestbook::TablePath(dir.path()));
    EXPECT_EQ(setUp().exitCode, 0);
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), signedTable);
}

}  // namespace
