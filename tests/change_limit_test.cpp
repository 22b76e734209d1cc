// The guestbook's own limit on changes per client: at most 10 signings,
// edits and deletes (password failures included) per REMOTE_ADDR per
// minute, counted in marrowby.LIM beside the table; the web server may set
// MARROWBY_CHANGE_LIMIT (0: no limit). Reads are never limited, and a run
// without a client address is not counted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_entry_pages.h"
#include "tests/support/expected_frame.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

namespace fs = std::filesystem;
using guestbook::FormFields;
using guestbook::ServerVariables;

constexpr const char* TooMany = "Too Many Changes - Try Later";
constexpr const char* Visitor = "192.0.2.1";
constexpr int DefaultLimit = 10;

fs::path CountsPath(const fs::path& directory) {
    return directory / "marrowby.LIM";
}

FormFields NewEntry(int n) {
    return guestbook::EntryFields({.name = "Visitor " + std::to_string(n), .password = "pw"});
}

FormFields DeleteBob(const std::string& password) {
    return {{"PAGE", "2"}, {"PASSWORD", password}};
}

CgiResult Change(const fs::path& directory, const std::string& verb, const FormFields& fields,
                 ServerVariables variables, const std::string& time = expected::FakeTime) {
    return guestbook::SendFunction(directory, "POST", verb, fields, variables, time);
}

CgiResult SignFrom(const fs::path& directory, const std::string& address, int n,
                   const std::string& time = expected::FakeTime) {
    return Change(directory, "NEW", NewEntry(n), {{"REMOTE_ADDR", address}}, time);
}

// The error page with the limit's message, at whatever time it was asked.
bool Refused(const CgiResult& run) {
    return run.output.find("<TITLE>Marrowby - Error</TITLE>") != std::string::npos &&
           guestbook::StatusLineOf(run.output) == TooMany;
}

// Signs from the address until a signing is refused, at most limit + 1
// times; the number of signings that were stored.
int SigningsTaken(const fs::path& directory, const ServerVariables& variables, int tries) {
    for (int n = 1; n <= tries; ++n) {
        if (Refused(Change(directory, "NEW", NewEntry(n), variables)))
            return n - 1;
    }
    return tries;
}

TEST(ChangeLimit, TenChangesAMinutePerAddressPasswordFailuresIncluded) {
    sample::TwoEntryBook book;
    const ServerVariables visitor{{"REMOTE_ADDR", Visitor}};
    for (int n = 1; n <= 8; ++n) ASSERT_FALSE(Refused(SignFrom(book.dir.path(), Visitor, n))) << n;
    EXPECT_EQ(Change(book.dir.path(), "DELETE", DeleteBob("wrong"), visitor).output,
              expected::DeletePage("Password Invalid"));
    FormFields badModify{{"RECORD", "1"}};
    for (const auto& field : guestbook::EntryFields({.name = "Ann", .password = "wrong"}))
        badModify.push_back(field);
    EXPECT_NE(Change(book.dir.path(), "MODIFY", badModify, visitor).output.find("Password Invalid"),
              std::string::npos);

    const std::string table = book.current();
    EXPECT_EQ(SignFrom(book.dir.path(), Visitor, 9).output, expected::ErrorPage(TooMany));
    EXPECT_TRUE(
        Refused(Change(book.dir.path(), "DELETE", DeleteBob(sample::Bob.password), visitor)));
    EXPECT_TRUE(Refused(Change(book.dir.path(), "MODIFY", badModify, visitor)));
    EXPECT_EQ(book.current(), table);

    // Other addresses, and runs with none, are not held back by it.
    for (const char* other : {"192.0.2.2", "2001:db8::1", "192.0.2.10"})
        EXPECT_NE(SignFrom(book.dir.path(), other, 1).output.find("Marrowby - Read"),
                  std::string::npos)
            << other;
    EXPECT_NE(guestbook::SignBook(book.dir.path(), {.name = "Nobody", .password = "pw"})
                  .output.find("Marrowby - Read"),
              std::string::npos);
    EXPECT_EQ(guestbook::ReadThroughStore(book.dir.path()).count, 2u + 8u + 4u);
}

TEST(ChangeLimit, ANewMinuteStartsTheCountAfresh) {
    ScratchDirectory dir;
    for (int n = 1; n <= DefaultLimit; ++n) ASSERT_FALSE(Refused(SignFrom(dir.path(), Visitor, n)));
    EXPECT_TRUE(Refused(SignFrom(dir.path(), Visitor, 11, "2026-07-04 09:05:59")));
    EXPECT_FALSE(Refused(SignFrom(dir.path(), Visitor, 11, "2026-07-04 09:06:00")));
    EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count, 11u);
}

TEST(ChangeLimit, TheServerSetsTheLimitOrTurnsItOff) {
    const struct {
        const char* setting;
        int taken;
    } cases[] = {
        {"0", 25},
        {"3", 3},
        {"1", 1},
        {"010", 10},
        {"", DefaultLimit},
        {"abc", DefaultLimit},
        {"-1", DefaultLimit},
        {" 5", DefaultLimit},
        {"5 ", DefaultLimit},
        {"9999999999", DefaultLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("MARROWBY_CHANGE_LIMIT=") + c.setting);
        ScratchDirectory dir;
        const ServerVariables variables{{"REMOTE_ADDR", Visitor},
                                        {"MARROWBY_CHANGE_LIMIT", c.setting}};
        EXPECT_EQ(SigningsTaken(dir.path(), variables, 25), c.taken);
        EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count,
                  static_cast<std::uint32_t>(c.taken));
    }
}

// A change by GET or from another site is refused before it is counted, so
// it costs the address nothing.
TEST(ChangeLimit, ChangesRefusedForHowTheyCameAreNotCounted) {
    ScratchDirectory dir;
    const ServerVariables foreign{
        {"REMOTE_ADDR", Visitor}, {"HTTP_HOST", "book.test"}, {"HTTP_ORIGIN", "http://evil.test"}};
    for (int n = 1; n <= 15; ++n) {
        EXPECT_EQ(guestbook::SendFunction(dir.path(), "GET", "NEW", NewEntry(n),
                                          {{"REMOTE_ADDR", Visitor}})
                      .output,
                  expected::ErrorPage("Changes Must Be Posted"));
        EXPECT_EQ(Change(dir.path(), "NEW", NewEntry(n), foreign).output,
                  expected::ErrorPage("Form Posted From Another Site"));
    }
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", Visitor}}, DefaultLimit + 1),
              DefaultLimit);
    // Past the limit, how a change came is still told first.
    EXPECT_EQ(
        guestbook::SendFunction(dir.path(), "GET", "NEW", NewEntry(1), {{"REMOTE_ADDR", Visitor}})
            .output,
        expected::ErrorPage("Changes Must Be Posted"));
}

// Every navigation button posts a form: a visitor at the limit still pages
// through the book, reads and searches it, and opens the forms.
TEST(ChangeLimit, ReadsAndPagesAreNeverLimited) {
    sample::TwoEntryBook book;
    for (int n = 1; n <= DefaultLimit; ++n)
        ASSERT_FALSE(Refused(SignFrom(book.dir.path(), Visitor, n)));
    ASSERT_TRUE(Refused(SignFrom(book.dir.path(), Visitor, 11)));
    const std::string table = book.current();
    const std::string counts = ReadFileBytes(CountsPath(book.dir.path()));

    const std::vector<std::pair<std::string, FormFields>> reads = {
        {"LISTNEXT", {{"RECORD", "1"}}},
        {"LISTBACK", {{"RECORD", "12"}}},
        {"READGOTO", {{"RECORD", "3"}}},
        {"UPDATE", {{"RECORD", "1"}}},
        {"LOCATENEXT",
         {{"FIELDNAME", "NAME"},
          {"FIELDNUM", "2"},
          {"LOCATEVALUE", "visitor"},
          {"DIRECTION", "NEXT"},
          {"RECORD", "0"}}},
    };
    int pages = 0;
    for (int round = 0; round < 12; ++round) {
        for (const auto& [verb, fields] : reads) {
            const CgiResult run = Change(book.dir.path(), verb, fields, {{"REMOTE_ADDR", Visitor}});
            EXPECT_EQ(run.output, guestbook::PostFunction(book.dir.path(), verb, fields).output)
                << verb;
            ++pages;
        }
    }
    EXPECT_EQ(pages, 60);
    for (const char* verb : {"LIST", "READ", "NEW", "UPDATE", "LOCATE", "DELETE", "HELP", "MENU"}) {
        CgiResult run = guestbook::SendFunction(book.dir.path(), "POST", "", {{"MENU", verb}},
                                                {{"REMOTE_ADDR", Visitor}});
        EXPECT_EQ(run.output, guestbook::PostMenu(book.dir.path(), verb).output) << verb;
    }
    EXPECT_EQ(book.current(), table);
    EXPECT_EQ(ReadFileBytes(CountsPath(book.dir.path())), counts);
}

TEST(ChangeLimit, CountsFileIsMadeBesideTheTableForTheOwnerOnly) {
    ScratchDirectory dir;
    guestbook::SignBook(dir.path(), {.name = "Nobody", .password = "pw"});
    guestbook::PostMenu(dir.path(), "LIST");
    EXPECT_FALSE(fs::exists(CountsPath(dir.path()))) << "made without a client address to count";

    const mode_t previous = ::umask(0);
    const CgiResult run = SignFrom(dir.path(), Visitor, 1);
    ::umask(previous);
    ASSERT_NE(run.output.find("Marrowby - Read"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::lstat(CountsPath(dir.path()).c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Fixed in size: however many addresses come, it never grows.
    EXPECT_EQ(status.st_size, 16384);
    for (int n = 1; n <= 40; ++n) SignFrom(dir.path(), "198.51.100." + std::to_string(n), n);
    EXPECT_EQ(fs::file_size(CountsPath(dir.path())), 16384u);
}

// Signings from one address at the same moment queue for its part of the
// counts file, here behind another program's lock that lets go after a
// moment: exactly the limit gets through, however they interleave. On the
// real clock, since a queue waits on the monotonic clock, which a pinned
// clock would hold still.
TEST(ChangeLimit, SimultaneousChangesFromOneAddressNeverPassTheLimit) {
    ScratchDirectory dir;
    ASSERT_NE(SignFrom(dir.path(), "192.0.2.99", 0, "").output.find("Marrowby - Read"),
              std::string::npos);
    constexpr int Signers = 24;
    std::vector<CgiResult> runs(Signers);
    const auto minute = [] { return std::time(nullptr) / 60; };
    const auto startedIn = minute();
    std::vector<std::thread> signers;
    {
        HeldLock held(CountsPath(dir.path()), 0, 16384);
        ASSERT_TRUE(held.held());
        for (int n = 0; n < Signers; ++n)
            signers.emplace_back([&, n] { runs[n] = SignFrom(dir.path(), Visitor, n, ""); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (std::thread& signer : signers) signer.join();
    if (minute() != startedIn)
        GTEST_SKIP() << "the minute turned while they signed";
    int refused = 0;
    int stored = 0;
    int locked = 0;
    for (const CgiResult& run : runs) {
        refused += Refused(run) ? 1 : 0;
        stored += run.output.find("Marrowby - Read") != std::string::npos ? 1 : 0;
        locked += guestbook::IsStoreMessage(guestbook::StatusLineOf(run.output)) ? 1 : 0;
    }
    EXPECT_EQ(refused, Signers - DefaultLimit);
    // A counted signing may still meet another's lock on the table; it is
    // not stored then, and shows the store's message.
    EXPECT_EQ(stored + locked, DefaultLimit);
    EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count,
              static_cast<std::uint32_t>(1 + stored));
}

// Many addresses in one minute: each is counted as its own, whatever other
// addresses share its part of the file.
TEST(ChangeLimit, ManyAddressesInOneMinuteAreEachCountedAlone) {
    ScratchDirectory dir;
    for (int n = 1; n <= 200; ++n) {
        ASSERT_FALSE(Refused(SignFrom(dir.path(), "203.0.113." + std::to_string(n), n))) << n;
    }
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", "203.0.113.7"}}, DefaultLimit + 1),
              DefaultLimit - 1);
}

// Whatever lies where the counts file belongs, the guestbook neither reads
// nor writes through it: the change goes ahead uncounted, and the error log
// says which file it could not use.
TEST(ChangeLimit, ALinkOrOtherFileInPlaceOfTheCountsIsNeverFollowed) {
    enum class Planted { LinkToFile, DanglingLink, Directory, Fifo };
    for (Planted planted :
         {Planted::LinkToFile, Planted::DanglingLink, Planted::Directory, Planted::Fifo}) {
        SCOPED_TRACE(static_cast<int>(planted));
        ScratchDirectory dir;
        const fs::path counts = CountsPath(dir.path());
        const fs::path target = dir.path() / "elsewhere";
        switch (planted) {
            case Planted::LinkToFile:
                WriteFileBytes(target, "untouched");
                fs::create_symlink(target, counts);
                break;
            case Planted::DanglingLink:
                fs::create_symlink(target, counts);
                break;
            case Planted::Directory:
                fs::create_directory(counts);
                break;
            case Planted::Fifo:
                ASSERT_EQ(::mkfifo(counts.c_str(), 0600), 0);
                break;
        }
        for (int n = 1; n <= DefaultLimit + 2; ++n) {
            EXPECT_NE(SignFrom(dir.path(), Visitor, n).output.find("Marrowby - Read"),
                      std::string::npos)
                << n;
        }
        EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count,
                  static_cast<std::uint32_t>(DefaultLimit + 2));
        if (planted == Planted::LinkToFile) {
            EXPECT_EQ(ReadFileBytes(target), "untouched");
        }
        if (planted == Planted::DanglingLink) {
            EXPECT_FALSE(fs::exists(target));
        }
        EXPECT_EQ(fs::is_symlink(counts),
                  planted == Planted::LinkToFile || planted == Planted::DanglingLink);

        const guestbook::ErrorLog log =
            guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
        ASSERT_TRUE(log.whole);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries.back().path, counts.string());
        EXPECT_EQ(log.entries.back().message, "Can't Append File");
    }
}

TEST(ChangeLimit, ACountsFileOfAnyBytesStillCounts) {
    ScratchDirectory dir;
    WriteFileBytes(CountsPath(dir.path()), std::string(16384, '\xFF'));
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", Visitor}}, DefaultLimit + 1),
              DefaultLimit);
    WriteFileBytes(CountsPath(dir.path()), "short");
    EXPECT_EQ(SigningsTaken(dir.path(), {{"REMOTE_ADDR", "192.0.2.2"}}, DefaultLimit + 1),
              DefaultLimit);
}

// Another program holding the counts for longer than a change may wait:
// the change is let through uncounted rather than refused, and logged.
TEST(ChangeLimit, CountsLockedPastTheWaitLetTheChangeThroughAndAreLogged) {
    ScratchDirectory dir;
    ASSERT_FALSE(Refused(SignFrom(dir.path(), Visitor, 1)));
    HeldLock held(CountsPath(dir.path()), 0, 16384);
    ASSERT_TRUE(held.held());
    // On the real clock: the wait is timed on the monotonic clock, which a
    // pinned clock would hold still for ever.
    EXPECT_NE(SignFrom(dir.path(), Visitor, 2, "").output.find("Marrowby - Read"),
              std::string::npos);
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(log.entries.back().path, CountsPath(dir.path()).string());
    EXPECT_EQ(log.entries.back().message, "File Record Lock Error Has Occured");
    EXPECT_EQ(guestbook::ReadThroughStore(dir.path()).count, 2u);
}

}  // namespace
