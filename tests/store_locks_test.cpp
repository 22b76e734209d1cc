// The store's locks between runs: a second process holds the header lock or
// a record lock while this one appends, rewrites, reads and opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/file_locks.h"
#include "store/dbase_record.h"
#include "store/file_access.h"
#include "tests/store_table_bytes.h"

namespace {

using table_bytes::Values;

const Values Ann{"2026/07/04", "09:05:30", "Ann", "", "", "",      "",
                 "",           "",         "",    "", "", "Hello", "pw"};
const Values Bob{"2026/07/05", "10:00:00", "Bob", "", "", "", "", "", "", "", "", "", "Hi", "pw2"};

using Clock = std::chrono::steady_clock;

// Another run: a child process that opens the table on a table of its own,
// takes its locks, reports whether it got them, and holds them until
// released, or for holdFor when that is given (it then exits, which
// closes its file).
class OtherRun {
  public:
    explicit OtherRun(const std::function<bool()>& takeLocks,
                      std::chrono::milliseconds holdFor = std::chrono::milliseconds::zero()) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const char took = takeLocks() ? 'y' : 'n';
            (void)!::write(ready[1], &took, 1);
            if (holdFor > std::chrono::milliseconds::zero()) {
                std::this_thread::sleep_for(holdFor);
                ::_exit(0);
            }
            char ignored;
            (void)!::read(release[0], &ignored, 1);  // returns when the parent closes its end
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char took = 'n';
        took_ = ::read(ready[0], &took, 1) == 1 && took == 'y';
        ::close(ready[0]);
    }
    ~OtherRun() { Release(); }

    bool HoldsLocks() const { return took_; }

    void Release() {
        if (child_ <= 0)
            return;
        ::close(release_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }

  private:
    pid_t child_ = -1;
    int release_ = -1;
    bool took_ = false;
};

class Locks : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        AppendEntry(guest_, Ann);
        AppendEntry(guest_, Bob);
        std::filesystem::remove(LogPath());
    }

    // The other run works on its own table, so it has its own open of the
    // file even though it inherits this process's descriptors.
    bool OpenOtherView() {
        DefineTable(second_, second_.files);
        return static_cast<bool>(OpenTable(second_, lockWait_));
    }

    StoreResult Append(const Values& values) {
        PutValues(entry_, values);
        entry_.deletionFlag = LiveRecordFlag;
        return AppendRecord(guest_, entry_);
    }

    StoreResult Rewrite(std::uint32_t n, const Values& values) {
        PutValues(entry_, values);
        entry_.deletionFlag = DeletedRecordFlag;
        return RewriteRecord(guest_, n, entry_);
    }
};

// Held past the bound, as by a run that never lets go: everything but
// the write goes on.
TEST_F(Locks, AnAppendWaitsForAnotherRunsHeaderLockOnlyUpToTheBound) {
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    const std::string before = TableBytes();
    OtherRun other([this] { return OpenOtherView() && LockHeader(second_); });
    ASSERT_TRUE(other.HoldsLocks());

    const Clock::time_point start = Clock::now();
    const StoreResult appended = Append(Ann);
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, StoreLockWait);
    EXPECT_LT(waited, StoreLockWait + std::chrono::milliseconds(500));
    EXPECT_EQ(Outcome(appended), "File Record Lock Error Has Occured");
    EXPECT_EQ(TableBytes(), before);
    EXPECT_EQ(Log().find("File Record Lock Error Has Occured"), Log().rfind("File Record Lock"))
        << "only the failure is logged, once";

    // Readers never lock the header and read it as it stands.
    ASSERT_TRUE(Done(ReadRecord(guest_, 2, entry_)));
    EXPECT_STREQ(FieldValue(entry_, NameField), "Bob");
    CloseTable(guest_);
    std::filesystem::remove(LogPath());
    const Clock::time_point opening = Clock::now();
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    EXPECT_LT(Clock::now() - opening, std::chrono::milliseconds(100));
    EXPECT_EQ(guest_.recordCount, 2u);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));

    other.Release();
    EXPECT_TRUE(Done(Append(Ann)));
    EXPECT_EQ(guest_.recordCount, 3u);
}

// Another run's append in progress, or one that takes longer than most:
// the append waits its turn and goes in after it, and nothing is logged.
TEST_F(Locks, AnAppendWaitsItsTurnBehindAnotherRunsLocks) {
    struct LockCase {
        const char* what;
        std::function<bool()> takeLocks;
    };
    const LockCase cases[] = {
        {"the header lock", [this] { return OpenOtherView() && LockHeader(second_); }},
        {"the header and the new record's lock",
         [this] { return OpenOtherView() && LockHeader(second_) && LockRecord(second_, 3); }},
    };
    std::uint32_t expectedCount = 2;
    for (const LockCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
        OtherRun other(c.takeLocks, std::chrono::milliseconds(400));
        ASSERT_TRUE(other.HoldsLocks());
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(Done(Append(Ann)));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_EQ(guest_.recordCount, ++expectedCount);
        CloseTable(guest_);
    }
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

TEST_F(Locks, ARecordLockHoldsUpThatRecordOnlyAndOnlyUpToTheBound) {
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    OtherRun other([this] { return OpenOtherView() && LockRecord(second_, 1); });
    ASSERT_TRUE(other.HoldsLocks());
    const std::string before = TableBytes();

    Clock::time_point start = Clock::now();
    const StoreResult rewritten = Rewrite(1, Bob);
    EXPECT_GE(Clock::now() - start, StoreLockWait);
    EXPECT_EQ(Outcome(rewritten), "File Record Lock Error Has Occured");
    EXPECT_EQ(TableBytes(), before);

    // A lock held this long is no write in progress that could be waited
    // out: reading the record fails rather than showing a flag and values
    // that may be half old. This run has used up its wait, so the read
    // gives up at once; the next run waits the bound again.
    start = Clock::now();
    const StoreResult read = ReadRecord(guest_, 1, entry_);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(Outcome(read), "File Record Read Error");
    lockWait_.Renew();
    start = Clock::now();
    EXPECT_FALSE(ReadRecord(guest_, 1, entry_));
    EXPECT_GE(Clock::now() - start, StoreLockWait);
    EXPECT_LT(Clock::now() - start, StoreLockWait + std::chrono::milliseconds(500));

    start = Clock::now();
    EXPECT_TRUE(Done(ReadRecord(guest_, 2, entry_)));
    EXPECT_STREQ(FieldValue(entry_, NameField), "Bob");
    EXPECT_TRUE(Done(Rewrite(2, Ann)));
    EXPECT_TRUE(Done(Append(Bob)));
    EXPECT_EQ(guest_.recordCount, 3u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "nothing else waited";
}

// Another run rewriting record 1 takes a while: a rewrite of it waits and
// then writes, and a read of it waits and shows it as the other run left it.
TEST_F(Locks, ARecordBeingWrittenIsWaitedForByReadsAndWrites) {
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    {
        OtherRun other(
            [this] {
                if (!OpenOtherView() || !LockRecord(second_, 1))
                    return false;
                PutValues(secondEntry_, Bob);
                secondEntry_.deletionFlag = DeletedRecordFlag;
                return SeekRecord(second_, 1) && WriteRecordBody(second_, secondEntry_);
            },
            std::chrono::milliseconds(400));
        ASSERT_TRUE(other.HoldsLocks());
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(Done(ReadRecord(guest_, 1, entry_)));
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
        EXPECT_STREQ(FieldValue(entry_, NameField), "Bob");
        EXPECT_EQ(entry_.deletionFlag, DeletedRecordFlag);
    }
    {
        OtherRun other([this] { return OpenOtherView() && LockRecord(second_, 1); },
                       std::chrono::milliseconds(400));
        ASSERT_TRUE(other.HoldsLocks());
        EXPECT_TRUE(Done(Rewrite(1, Ann)));
        ASSERT_TRUE(Done(ReadRecord(guest_, 1, entry_)));
        EXPECT_STREQ(FieldValue(entry_, NameField), "Ann");
    }
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
}

// Locks belong to the open file, as Windows locks belong to the handle: two
// slots of one run exclude each other, and closing some other descriptor of
// the same file does not drop them (classic fcntl locks fail both ways).
TEST_F(Locks, LocksBelongToTheOpenFileNotTheProcess) {
    DefineTable(second_, second_.files);
    ASSERT_TRUE(Done(OpenTable(second_, lockWait_)));
    ASSERT_TRUE(Done(LockHeader(second_)));

    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    EXPECT_FALSE(LockHeader(guest_));
    const int unrelated = ::open(TablePath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(unrelated, 0);
    ::close(unrelated);
    EXPECT_FALSE(LockHeader(guest_));
    CloseTable(guest_);

    OtherRun other([this] {
        DefineTable(guest_, guest_.files);
        CloseTable(second_);  // the inherited descriptor shares this run's lock
        return OpenTable(guest_, lockWait_) && !LockHeader(guest_);
    });
    EXPECT_TRUE(other.HoldsLocks()) << "another process took a header lock this run holds";
    other.Release();

    ASSERT_TRUE(Done(UnlockHeader(second_)));
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    ASSERT_TRUE(Done(LockHeader(guest_)));
    ASSERT_TRUE(Done(UnlockHeader(guest_)));
    ASSERT_TRUE(Done(LockHeader(second_)));
    CloseTable(second_);  // closing releases what the handle held
    EXPECT_TRUE(Done(LockHeader(guest_)));
}

}  // namespace
