// The store's locks between runs: a second process holds the header lock or
// a record lock while this one appends, rewrites, reads and opens.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "store/file_access.h"
#include "tests/store_table_bytes.h"

namespace {

using table_bytes::Values;

const Values Ann{"2026/07/04", "09:05:30", "Ann", "", "", "", "", "", "", "", "", "", "Hello", "pw"};
const Values Bob{"2026/07/05", "10:00:00", "Bob", "", "", "", "", "", "", "", "", "", "Hi", "pw2"};

// Another run: a child process that opens the table on a slot of its own,
// takes its locks, reports whether it got them, and holds them until
// released (when it exits, which closes its file).
class OtherRun {
public:
    explicit OtherRun(const std::function<bool()>& takeLocks) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            const char took = takeLocks() ? 'y' : 'n';
            (void)!::write(ready[1], &took, 1);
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
        if (child_ <= 0) return;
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
        AppendEntry(GuestSlot, Ann);
        AppendEntry(GuestSlot, Bob);
        std::filesystem::remove(LogPath());
    }

    // The other run works on its own slot, so it has its own open of the
    // file even though it inherits this process's descriptors.
    static bool OpenOtherView() {
        DefineTable(SpareSlot);
        return OpenTable(SpareSlot) == 1;
    }

    static std::uint16_t Append(const Values& values) {
        PutValues(GuestSlot, values);
        TableSlots[GuestSlot].deletionFlag = LiveRecordFlag;
        return WriteRecord(GuestSlot, 1, TableSlots[GuestSlot].recordCount + 1);
    }

    static std::uint16_t Rewrite(std::uint32_t n, const Values& values) {
        PutValues(GuestSlot, values);
        TableSlots[GuestSlot].deletionFlag = DeletedRecordFlag;
        return WriteRecord(GuestSlot, 0, n);
    }
};

TEST_F(Locks, AnAppendMeetingAnotherRunsHeaderLockWritesNothing) {
    ASSERT_EQ(OpenTable(GuestSlot), 1);
    const std::string before = Table();
    OtherRun other([] { return OpenOtherView() && LockHeader(SpareSlot) == 1; });
    ASSERT_TRUE(other.HoldsLocks());

    EXPECT_EQ(Append(Ann), 0);
    EXPECT_EQ(LastErrorView(), "File Record Lock Error Has Occured");
    EXPECT_EQ(Table(), before);
    EXPECT_NE(Log().find("File Record Lock Error Has Occured"), std::string::npos);

    // A reader never waits: the header cannot be read, so the counts this
    // run already had are used.
    ASSERT_EQ(ReadRecord(GuestSlot, 2), 1);
    EXPECT_STREQ(FieldValue(GuestSlot, NameField), "Bob");

    CloseTable(GuestSlot);
    SetStatusText("Ready");
    EXPECT_EQ(OpenTable(GuestSlot), 0);
    EXPECT_EQ(LastErrorView(), "File Record Read Error");
    // What the visitor is shown is the guestbook's to decide.
    EXPECT_EQ(StatusTextView(), "Ready");
    EXPECT_FALSE(TableSlots[GuestSlot].handle.IsOpen());

    other.Release();
    ASSERT_EQ(OpenTable(GuestSlot), 1);
    EXPECT_EQ(Append(Ann), 1) << LastErrorView();
    EXPECT_EQ(TableSlots[GuestSlot].recordCount, 3u);
}

TEST_F(Locks, ARecordLockKeepsOthersFromThatRecordOnly) {
    ASSERT_EQ(OpenTable(GuestSlot), 1);
    OtherRun other([] {
        return OpenOtherView() && SeekRecord(SpareSlot, 1) == 1 && LockRange(SpareSlot, 1) == 1;
    });
    ASSERT_TRUE(other.HoldsLocks());
    const std::string before = Table();

    EXPECT_EQ(Rewrite(1, Bob), 0);
    EXPECT_EQ(LastErrorView(), "File Record Lock Error Has Occured");
    EXPECT_EQ(Table(), before);

    // The record is being rewritten by the other run: reading it now fails
    // rather than showing a flag and values that may be half old.
    EXPECT_EQ(ReadRecord(GuestSlot, 1), 0);
    EXPECT_EQ(LastErrorView(), "File Record Read Error");

    EXPECT_EQ(ReadRecord(GuestSlot, 2), 1);
    EXPECT_STREQ(FieldValue(GuestSlot, NameField), "Bob");
    EXPECT_EQ(Rewrite(2, Ann), 1) << LastErrorView();
    EXPECT_EQ(Append(Bob), 1) << LastErrorView();
    EXPECT_EQ(TableSlots[GuestSlot].recordCount, 3u);
}

// Locks belong to the open file, as Windows locks belong to the handle: two
// slots of one run exclude each other, and closing some other descriptor of
// the same file does not drop them (classic fcntl locks fail both ways).
TEST_F(Locks, LocksBelongToTheOpenFileNotTheProcess) {
    DefineTable(SpareSlot);
    ASSERT_EQ(OpenTable(SpareSlot), 1);
    ASSERT_EQ(LockHeader(SpareSlot), 1);

    EXPECT_EQ(OpenTable(GuestSlot), 0);
    EXPECT_EQ(LastErrorView(), "File Record Read Error");
    const int unrelated = ::open(TablePath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(unrelated, 0);
    ::close(unrelated);
    EXPECT_EQ(OpenTable(GuestSlot), 0);

    OtherRun other([] {
        DefineTable(GuestSlot);
        CloseTable(SpareSlot);  // the inherited descriptor shares this run's lock
        return OpenTable(GuestSlot) == 0;
    });
    EXPECT_TRUE(other.HoldsLocks()) << "another process opened a table whose header is locked";
    other.Release();

    ASSERT_EQ(UnlockHeader(SpareSlot), 1);
    ASSERT_EQ(OpenTable(GuestSlot), 1);
    CloseTable(GuestSlot);
    ASSERT_EQ(LockHeader(SpareSlot), 1);
    CloseTable(SpareSlot);  // closing releases what the handle held
    EXPECT_EQ(OpenTable(GuestSlot), 1);
}

}  // namespace
