// Another run's locks met by the real program. A lock held for as long as
// a write takes, even a slow one, only delays a visitor: writers wait their
// turn, readers never wait for the header and wait for a record until its
// write is done, and nothing is logged. A lock held past the store's bound
// (a run that never lets go: holding it a minute would show nothing more)
// fails only the request that needs it, within the bound, with the store's
// message, and leaves the table as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/file_locks.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using Clock = std::chrono::steady_clock;
using guestbook::Entry;
using sample::Bob;

Entry Carol() {
    Entry carol = Bob;
    carol.name = "Carol";
    carol.password = "carolpw";
    return carol;
}

Entry EditedBob() {
    Entry edited = Bob;
    edited.comment = "Edited while another run wrote";
    return edited;
}

struct Lock {
    const char* what;
    std::uint64_t offset;
    std::uint64_t length;
};
const Lock HeaderLock{"the header lock", 0, 32};
const Lock SecondRecordLock{"record 2's lock", expected::RecordOffset(2), 1};

using Request = std::function<CgiResult(const std::filesystem::path&)>;

CgiResult ReadGoto(const std::filesystem::path& dir, const std::string& record) {
    return guestbook::PostFunction(dir, "READGOTO", {{"RECORD", record}});
}

CgiResult ModifyBob(const std::filesystem::path& dir) {
    guestbook::FormFields fields{{"RECORD", "2"}};
    for (const auto& field : guestbook::EntryFields(EditedBob())) fields.push_back(field);
    return guestbook::PostFunction(dir, "MODIFY", fields);
}

CgiResult DeleteBob(const std::filesystem::path& dir) {
    return guestbook::PostFunction(dir, "DELETE", {{"PAGE", "2"}, {"PASSWORD", Bob.password}});
}

// Ann as page 1 and Bob as page 2, and no error log yet.
struct Book : sample::TwoEntryBook {
    Book() { std::filesystem::remove(guestbook::ErrorLogPath(dir.path())); }
    bool logged() const { return std::filesystem::exists(guestbook::ErrorLogPath(dir.path())); }
};

struct DelayedCase {
    const char* what;
    Lock lock;
    Request request;
    const char* page;
};

TEST(LockWait, ALockHeldAWhileOnlyDelaysTheRequest) {
    const DelayedCase cases[] = {
        {"NEW", HeaderLock, [](const auto& dir) { return guestbook::SignBook(dir, Carol()); },
         "read-carol-3-of-3"},
        {"NEW", SecondRecordLock, [](const auto& dir) { return guestbook::SignBook(dir, Carol()); },
         "read-carol-3-of-3"},
        {"READGOTO", SecondRecordLock, [](const auto& dir) { return ReadGoto(dir, "2"); },
         "read-bob-2-of-2"},
        {"MODIFY", SecondRecordLock, ModifyBob, "read-bob-edited-2-of-2"},
        {"DELETE", SecondRecordLock, DeleteBob, "delete-marked-deleted"},
    };
    for (const DelayedCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " meeting " + c.lock.what);
        Book book;
        HeldLock lock(guestbook::TablePath(book.dir.path()), c.lock.offset, c.lock.length);
        ASSERT_TRUE(lock.held());
        CgiResult run;
        std::thread visitor([&] { run = c.request(book.dir.path()); });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        lock.Release();
        visitor.join();
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, c.page);
        EXPECT_FALSE(book.logged()) << "waiting is no failure";
    }
}

// Readers never lock the header and read it as it stands: another run's
// header lock, however long it is held, delays no page that only reads.
TEST(LockWait, ReadersNeverWaitForTheHeaderLock) {
    Book book;
    const std::filesystem::path& dir = book.dir.path();
    const Request reads[] = {
        [](const auto& at) { return guestbook::PostMenu(at, "LIST"); },
        [](const auto& at) {
            return guestbook::PostFunction(at, "LISTNEXT", {{"RECORD", "2"}});
        },
        [](const auto& at) {
            return guestbook::PostFunction(at, "LISTBACK", {{"RECORD", "2"}});
        },
        [](const auto& at) { return ReadGoto(at, "2"); },
        [](const auto& at) {
            return guestbook::PostFunction(at, "UPDATE", {{"RECORD", "1"}});
        },
        [](const auto& at) {
            return guestbook::PostFunction(at, "LOCATE",
                                           {{"NAME", "bob"}, {"RECORD", "1"}, {"DIRECTION", "0"}});
        },
    };
    std::vector<std::string> unlocked;
    for (const Request& read : reads) unlocked.push_back(read(dir).output);

    HeldLock lock(guestbook::TablePath(dir), HeaderLock.offset, HeaderLock.length);
    ASSERT_TRUE(lock.held());
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < std::size(reads); ++i) {
        SCOPED_TRACE("read " + std::to_string(i));
        const CgiResult run = reads[i](dir);
        EXPECT_EQ(run.output, unlocked[i]);
        EXPECT_EQ(guestbook::StatusLineOf(run.output), "Ready");
    }
    EXPECT_LT(Clock::now() - start, StoreLockWait) << "a read waited for the header lock";
    EXPECT_FALSE(book.logged());
}

struct RefusedCase {
    const char* what;
    Lock lock;
    Request request;
    const char* page;
};

TEST(LockWait, ALockHeldPastTheBoundFailsTheRequestWithinTheBound) {
    const std::string lockError = "File Record Lock Error Has Occured";
    const std::string readError = "File Record Read Error";
    const RefusedCase cases[] = {
        {"NEW", HeaderLock, [](const auto& dir) { return guestbook::SignBook(dir, Carol()); },
         "error-file-record-lock-error"},
        {"READGOTO", SecondRecordLock, [](const auto& dir) { return ReadGoto(dir, "2"); },
         "error-file-record-read-error"},
        // The stored password is read before anything is written.
        {"MODIFY", SecondRecordLock, ModifyBob, "error-file-record-read-error"},
        {"DELETE", SecondRecordLock, DeleteBob, "delete-file-record-read-error"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " meeting " + c.lock.what);
        Book book;
        const std::filesystem::path& dir = book.dir.path();
        std::string status;
        {
            HeldLock lock(guestbook::TablePath(dir), c.lock.offset, c.lock.length);
            ASSERT_TRUE(lock.held());
            const Clock::time_point start = Clock::now();
            const CgiResult run = c.request(dir);
            const auto waited = Clock::now() - start;
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_PAGE(run.output, c.page);
            status = guestbook::StatusLineOf(run.output);
            EXPECT_GE(waited, StoreLockWait);
            EXPECT_LT(waited, StoreLockWait + std::chrono::seconds(1));
            // Whatever does not need the lock goes on meanwhile.
            EXPECT_PAGE(ReadGoto(dir, "1").output, "read-ann-1-of-2");
            if (c.lock.offset == HeaderLock.offset) {
                EXPECT_EQ(guestbook::StatusLineOf(guestbook::PostMenu(dir, "LIST").output),
                          "Ready");
            }
        }
        EXPECT_EQ(book.current(), book.table);
        // Only the final failure is logged, with its cause: another run's lock.
        const guestbook::ErrorLog log =
            guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir)));
        ASSERT_TRUE(log.whole);
        ASSERT_EQ(log.entries.size(), 1u);
        const std::string call = status.starts_with("File Record Read") ? "read" : "lock";
        EXPECT_EQ(log.entries[0].message,
                  status + " (" + call + ": Resource temporarily unavailable)");
    }
}

// The change counts and the table draw on one allowance: with both the
// counts file and the header held, a signing gives up after one bound in
// all, not one for each. The whole counts file is held, whichever bucket
// the address falls in.
TEST(LockWait, TheChangeCountsAndTheTableShareOneBound) {
    Book book;
    const std::filesystem::path& dir = book.dir.path();
    const guestbook::ServerVariables visitor{{"REMOTE_ADDR", "192.0.2.7"}};
    auto sign = [&](const Entry& entry) {
        return guestbook::SendFunction(dir, "POST", "NEW", guestbook::EntryFields(entry), visitor);
    };
    // The counts file is made by a first counted change.
    ASSERT_EQ(guestbook::StatusLineOf(sign(Carol()).output), "Ready");
    const std::string before = ReadFileBytes(guestbook::TablePath(dir));
    HeldLock counts(dir / "marrowby.LIM", 0, 1u << 20);
    HeldLock header(guestbook::TablePath(dir), HeaderLock.offset, HeaderLock.length);
    ASSERT_TRUE(counts.held());
    ASSERT_TRUE(header.held());

    const Clock::time_point start = Clock::now();
    const CgiResult run = sign(Bob);
    const auto waited = Clock::now() - start;
    EXPECT_PAGE(run.output, "error-file-record-lock-error");
    EXPECT_GE(waited, StoreLockWait);
    EXPECT_LT(waited, StoreLockWait + std::chrono::seconds(1));
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir)), before);
    // Both waits ran out: the counts' (the change is let through uncounted)
    // and then, at once, the header's.
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir)));
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].path, PathAsProgramSees(dir / "marrowby.LIM"));
    EXPECT_EQ(log.entries[1].path, PathAsProgramSees(guestbook::TablePath(dir)));
}

}  // namespace
