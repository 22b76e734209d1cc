// The file calls' Windows semantics on Linux: creation modes, short reads at
// the end, 32-bit positions, appending writes, and locked bytes that other
// handles cannot read or write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_locks.h"
#include "platform/file_views.h"
#include "platform/store_file.h"
#include "tests/support/cgi_process.h"

namespace {

class StoreFile : public ::testing::Test {
  protected:
    FileHandle Open(FileCreation creation, FileWriting writing = FileWriting::AtPosition) {
        return OpenStoreFile(path_.c_str(), creation, writing);
    }

    ScratchDirectory directory_;
    std::string path_ = (directory_.path() / "table.DBF").string();
};

TEST_F(StoreFile, CreateNewAndOpenExistingRefuseTheWrongCase) {
    EXPECT_FALSE(Open(FileCreation::OpenExisting).IsOpen());
    EXPECT_FALSE(std::filesystem::exists(path_));

    const mode_t previous = ::umask(0077 ^ 0777);  // a umask that would take the owner's bits
    FileHandle created = Open(FileCreation::CreateNew);
    ::umask(previous);
    ASSERT_TRUE(created.IsOpen());
    struct stat status {};
    ASSERT_EQ(::fstat(created.Descriptor(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(::fcntl(created.Descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ASSERT_TRUE(WriteStoreFile(created, "abc", 3));

    EXPECT_FALSE(Open(FileCreation::CreateNew).IsOpen());
    EXPECT_EQ(ReadFileBytes(path_), "abc");
    EXPECT_TRUE(Open(FileCreation::OpenExisting).IsOpen());
    EXPECT_FALSE(OpenStoreFile("", FileCreation::CreateNew, FileWriting::AtPosition).IsOpen());
}

TEST_F(StoreFile, ReadsAtTheEndSucceedShortAndPositionsStayWithin32Bits) {
    FileHandle file = Open(FileCreation::CreateNew);
    ASSERT_TRUE(WriteStoreFile(file, "0123456789", 10));
    std::uint32_t at = 0;
    ASSERT_TRUE(SetStoreFilePosition(file, 6, SeekOrigin::FromStart, at));
    EXPECT_EQ(at, 6u);
    char buffer[16] = {};
    std::uint32_t got = 99;
    ASSERT_TRUE(ReadStoreFile(file, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, got), "6789");
    ASSERT_TRUE(ReadStoreFile(file, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);

    ASSERT_TRUE(SetStoreFilePosition(file, 0, SeekOrigin::FromEnd, at));
    EXPECT_EQ(at, 10u);
    ASSERT_TRUE(SetStoreFilePosition(file, 0xFFFFFFF5u, SeekOrigin::FromEnd, at));
    EXPECT_EQ(at, 0xFFFFFFFFu);
    EXPECT_FALSE(SetStoreFilePosition(file, 0xFFFFFFF6u, SeekOrigin::FromEnd, at));
    EXPECT_EQ(at, 0xFFFFFFFFu) << "a refused move reports nothing";
    FileHandle closed;
    EXPECT_FALSE(SetStoreFilePosition(closed, 0, SeekOrigin::FromStart, at));

    bool positioned = false;
    const FileHandle atEnd = OpenStoreFileAtEnd(path_.c_str(), FileWriting::Never, positioned);
    ASSERT_TRUE(atEnd.IsOpen());
    EXPECT_TRUE(positioned);
    EXPECT_EQ(atEnd.position, 10u);
}

TEST_F(StoreFile, AnAppendingFileWritesAtItsEndWhereverItIsPositioned) {
    Open(FileCreation::CreateNew, FileWriting::AtEnd);
    FileHandle first = Open(FileCreation::OpenExisting, FileWriting::AtEnd);
    FileHandle second = Open(FileCreation::OpenExisting, FileWriting::AtEnd);
    std::uint32_t at = 0;
    ASSERT_TRUE(SetStoreFilePosition(first, 0, SeekOrigin::FromEnd, at));
    ASSERT_TRUE(SetStoreFilePosition(second, 0, SeekOrigin::FromEnd, at));
    ASSERT_TRUE(WriteStoreFile(first, "first;", 6));
    ASSERT_TRUE(WriteStoreFile(second, "second;", 7));
    ASSERT_TRUE(FlushStoreFile(second));
    EXPECT_EQ(ReadFileBytes(path_), "first;second;");
}

// Nothing but a regular file is opened, and no link is followed: the
// file a link leads to stays as it was.
TEST_F(StoreFile, OnlyARegularFileIsOpenedAndNoLinkIsFollowed) {
    const std::string target = (directory_.path() / "elsewhere").string();
    WriteFileBytes(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), path_.c_str()), 0);
    EXPECT_TRUE(PathHoldsNoRegularFile(path_.c_str()));
    bool positioned = true;
    for (FileWriting writing : {FileWriting::AtPosition, FileWriting::AtEnd}) {
        EXPECT_FALSE(Open(FileCreation::OpenExisting, writing).IsOpen());
        EXPECT_FALSE(Open(FileCreation::CreateNew, writing).IsOpen());
        EXPECT_FALSE(OpenStoreFileAtEnd(path_.c_str(), writing, positioned).IsOpen());
        EXPECT_FALSE(positioned);
    }
    EXPECT_EQ(ReadFileBytes(target), "keep");

    ASSERT_EQ(::unlink(path_.c_str()), 0);
    ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
    EXPECT_TRUE(PathHoldsNoRegularFile(path_.c_str()));
    EXPECT_FALSE(Open(FileCreation::OpenExisting).IsOpen()) << "a FIFO";
    EXPECT_FALSE(OpenStoreFileAtEnd(path_.c_str(), FileWriting::Never, positioned).IsOpen());

    ASSERT_EQ(::unlink(path_.c_str()), 0);
    EXPECT_FALSE(PathHoldsNoRegularFile(path_.c_str())) << "nothing there";
    ASSERT_TRUE(Open(FileCreation::CreateNew).IsOpen());
    EXPECT_FALSE(PathHoldsNoRegularFile(path_.c_str()));
    EXPECT_TRUE(Open(FileCreation::OpenExisting).IsOpen());
}

TEST_F(StoreFile, LockedBytesAreClosedToOtherHandlesOnly) {
    FileHandle owner = Open(FileCreation::CreateNew);
    ASSERT_TRUE(WriteStoreFile(owner, std::string(64, 'x').data(), 64));
    FileHandle other = Open(FileCreation::OpenExisting);
    ASSERT_TRUE(LockFileRange(owner, 10, 5));
    EXPECT_FALSE(LockFileRange(other, 14, 10)) << "one locked byte is enough to refuse";
    EXPECT_TRUE(LockFileRange(other, 15, 10));

    std::uint32_t at = 0;
    char buffer[8];
    std::uint32_t got = 0;
    ASSERT_TRUE(SetStoreFilePosition(other, 8, SeekOrigin::FromStart, at));
    EXPECT_FALSE(ReadStoreFile(other, buffer, 3, got));
    EXPECT_FALSE(WriteStoreFile(other, "yyy", 3));
    ASSERT_TRUE(SetStoreFilePosition(other, 7, SeekOrigin::FromStart, at));
    EXPECT_TRUE(ReadStoreFile(other, buffer, 3, got));

    // The lock holder reads and writes its own range.
    ASSERT_TRUE(SetStoreFilePosition(owner, 10, SeekOrigin::FromStart, at));
    EXPECT_TRUE(WriteStoreFile(owner, "zz", 2));
    ASSERT_TRUE(SetStoreFilePosition(owner, 10, SeekOrigin::FromStart, at));
    EXPECT_TRUE(ReadStoreFile(owner, buffer, 2, got));

    ASSERT_TRUE(UnlockFileRange(owner, 10, 5));
    ASSERT_TRUE(SetStoreFilePosition(other, 8, SeekOrigin::FromStart, at));
    EXPECT_TRUE(ReadStoreFile(other, buffer, 3, got));
    EXPECT_TRUE(LockFileRange(other, 10, 5));
    EXPECT_FALSE(LockFileRange(owner, 0, 0)) << "an empty range is no lock";
}

using Clock = std::chrono::steady_clock;

TEST_F(StoreFile, AWaitingLockTakesAFreeRangeAtOnce) {
    FileHandle file = Open(FileCreation::CreateNew);
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(LockFileRangeWaiting(file, 0, 32, start + StoreLockWait));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    FileHandle other = Open(FileCreation::OpenExisting);
    EXPECT_FALSE(LockFileRange(other, 31, 1));
    EXPECT_FALSE(LockFileRangeWaiting(other, 0, 0, Clock::now() + StoreLockWait))
        << "an empty range is no lock";
}

// Another run in a child process: it locks [offset, offset + length),
// keeps the lock for holdFor, writes rewrite at offset (when given) and
// lets go.
class ChildHoldingRange {
  public:
    ChildHoldingRange(const std::string& path, std::uint32_t offset, std::uint32_t length,
                      std::chrono::milliseconds holdFor, const std::string& rewrite = "") {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            FileHandle held(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            const char took = LockFileRange(held, offset, length) ? 'y' : 'n';
            (void)!::write(ready[1], &took, 1);
            std::this_thread::sleep_for(holdFor);
            std::uint32_t at = 0;
            if (!rewrite.empty() && SetStoreFilePosition(held, offset, SeekOrigin::FromStart, at)) {
                (void)WriteStoreFile(held, rewrite.data(),
                                     static_cast<std::uint32_t>(rewrite.size()));
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        char took = 'n';
        holds_ = ::read(ready[0], &took, 1) == 1 && took == 'y';
        ::close(ready[0]);
    }
    ~ChildHoldingRange() {
        int status = 0;
        if (child_ > 0)
            ::waitpid(child_, &status, 0);
    }
    bool Holds() const { return holds_; }

  private:
    pid_t child_ = -1;
    bool holds_ = false;
};

TEST_F(StoreFile, AWaitingLockGetsTheRangeWhenTheHolderLetsGo) {
    FileHandle file = Open(FileCreation::CreateNew);
    ChildHoldingRange holder(path_, 10, 5, std::chrono::milliseconds(300));
    ASSERT_TRUE(holder.Holds());
    const Clock::time_point start = Clock::now();
    EXPECT_TRUE(LockFileRangeWaiting(file, 12, 1, start + StoreLockWait));
    const auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    EXPECT_LT(waited, StoreLockWait);
}

// The wait ends at the deadline even when the program was started with
// SIGALRM blocked and ignored, as a web server may leave it, and leaves
// both as they were.
TEST_F(StoreFile, AWaitingLockGivesUpAtTheDeadlineAndRestoresTheSignal) {
    FileHandle owner = Open(FileCreation::CreateNew);
    FileHandle other = Open(FileCreation::OpenExisting);
    ASSERT_TRUE(LockFileRange(owner, 10, 5));

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGALRM, &ignore, &before), 0);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigset_t maskBefore;
    ASSERT_EQ(::sigprocmask(SIG_BLOCK, &alarm, &maskBefore), 0);

    const Clock::time_point start = Clock::now();
    const bool locked = LockFileRangeWaiting(other, 14, 1, start + std::chrono::milliseconds(400));
    const auto waited = Clock::now() - start;

    sigset_t maskAfter;
    ::sigprocmask(SIG_SETMASK, &maskBefore, &maskAfter);
    struct sigaction after {};
    ::sigaction(SIGALRM, &before, &after);
    EXPECT_FALSE(locked);
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::milliseconds(900));
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    EXPECT_EQ(sigismember(&maskAfter, SIGALRM), 1);
    EXPECT_FALSE(LockFileRangeWaiting(other, 10, 1, Clock::now() - std::chrono::seconds(1)))
        << "a deadline already past does not wait";
}

}  // namespace

namespace {

// Reads count bytes at offset through the handle.
std::string ReadAt(FileHandle& file, std::uint32_t offset, std::uint32_t count,
                   LockedBytes locked = LockedBytes::Refuse) {
    std::uint32_t at = 0;
    std::string bytes(count, '?');
    std::uint32_t got = 0;
    if (!SetStoreFilePosition(file, offset, SeekOrigin::FromStart, at) ||
        !ReadStoreFile(file, bytes.data(), count, got, locked)) {
        return "(read failed)";
    }
    bytes.resize(got);
    return bytes;
}

void WriteAt(FileHandle& file, std::uint32_t offset, std::string_view bytes) {
    std::uint32_t at = 0;
    ASSERT_TRUE(SetStoreFilePosition(file, offset, SeekOrigin::FromStart, at));
    ASSERT_TRUE(WriteStoreFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())));
}

// A file long enough for several read windows, each byte telling where it is.
std::string Pattern(std::size_t length) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i / 7) % 26);
    return bytes;
}

// A handle's first reads go to pread; the ones after them are copied out of
// read windows.
void ReadUntilWindowsAreUsed(FileHandle& file) {
    for (std::uint32_t i = 0; i < ReadsBeforeWindows; ++i) ReadAt(file, 0, 1);
}

}  // namespace

// Reads are copied from the file's own pages, so each one shows the file as
// it is at that moment, wherever it lies and whoever wrote it.
TEST_F(StoreFile, EveryReadShowsTheFileAsItIsThen) {
    const std::string content = Pattern(2 * ViewWindowSize + 5000);
    FileHandle writer = Open(FileCreation::CreateNew);
    WriteAt(writer, 0, content);
    FileHandle reader = Open(FileCreation::OpenExisting);

    const std::uint32_t boundary = ViewWindowSize;
    struct Case {
        std::uint32_t offset;
        std::uint32_t count;
    };
    const std::vector<Case> reads{{0, 32},
                                  {481, 581},
                                  {boundary - 300, 581},  // across a window's end
                                  {2 * boundary + 1000, 581},
                                  {40, 32},  // back near the start
                                  {boundary + 10, 100}};
    for (const Case& read : reads) {
        EXPECT_EQ(ReadAt(reader, read.offset, read.count), content.substr(read.offset, read.count))
            << "first reads, at " << read.offset;
    }
    ReadUntilWindowsAreUsed(reader);
    for (const Case& read : reads) {
        EXPECT_EQ(ReadAt(reader, read.offset, read.count), content.substr(read.offset, read.count))
            << "through windows, at " << read.offset;
    }

    // Bytes another handle writes are seen at once, in a stretch already read.
    WriteAt(writer, 500, "rewritten");
    EXPECT_EQ(ReadAt(reader, 495, 20),
              content.substr(495, 5) + "rewritten" + content.substr(509, 6));

    // The file grows behind the reader's last look at its length.
    const std::uint32_t end = static_cast<std::uint32_t>(content.size());
    WriteAt(writer, end, "appended");
    EXPECT_EQ(ReadAt(reader, end - 2, 20), content.substr(end - 2) + "appended")
        << "a read running off the end is short";
    EXPECT_EQ(ReadAt(reader, end + 100, 10), "");
}

// Nothing of the guestbook shortens the table, but an operator copying a
// backup over it does. A read window still showing the old length must
// then not kill the run: the read finds the file as it now is.
TEST_F(StoreFile, AFileCutShortUnderAReadWindowIsReadAsItNowIs) {
    const std::string content = Pattern(ViewWindowSize + 4096);
    FileHandle writer = Open(FileCreation::CreateNew);
    WriteAt(writer, 0, content);
    FileHandle reader = Open(FileCreation::OpenExisting);
    ReadUntilWindowsAreUsed(reader);
    ASSERT_EQ(ReadAt(reader, 600000, 581), content.substr(600000, 581));

    const std::uint32_t cut = 100 * 4096;  // on a page boundary
    ASSERT_EQ(::ftruncate(writer.Descriptor(), cut), 0);
    EXPECT_EQ(ReadAt(reader, 600000, 581), "");
    EXPECT_EQ(ReadAt(reader, cut - 100, 581), content.substr(cut - 100, 100));
    EXPECT_EQ(ReadAt(reader, 0, 32), content.substr(0, 32));
}

// A walk through records asks about other handles' locks once per stretch;
// a lock in the stretch holds up exactly the reads of its bytes.
TEST_F(StoreFile, ALockInAReadersStretchHoldsUpOnlyItsOwnBytes) {
    const std::string content = Pattern(3 * LockCheckStretch);
    FileHandle owner = Open(FileCreation::CreateNew);
    WriteAt(owner, 0, content);
    FileHandle reader = Open(FileCreation::OpenExisting);
    const std::uint32_t locked = 1062;  // the flag byte of a third record
    ASSERT_TRUE(LockFileRange(owner, locked, 1));

    EXPECT_EQ(ReadAt(reader, locked, 581, LockedBytes::Refuse), "(read failed)");
    EXPECT_EQ(ReadAt(reader, locked, 581, LockedBytes::Ignore), content.substr(locked, 581));
    const Clock::time_point start = Clock::now();
    for (LockedBytes mode : {LockedBytes::Refuse, LockedBytes::AwaitInStretch}) {
        EXPECT_EQ(ReadAt(reader, 481, 581, mode), content.substr(481, 581));
        EXPECT_EQ(ReadAt(reader, locked + 1, 581, mode), content.substr(locked + 1, 581));
    }
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << "nothing else waits";

    // Held past the bound, as by a run that never lets go: the read fails.
    const Clock::time_point waitStart = Clock::now();
    EXPECT_EQ(ReadAt(reader, locked, 581, LockedBytes::AwaitInStretch), "(read failed)");
    const auto waited = Clock::now() - waitStart;
    EXPECT_GE(waited, StoreLockWait);
    EXPECT_LT(waited, StoreLockWait + std::chrono::milliseconds(500));

    ASSERT_TRUE(UnlockFileRange(owner, locked, 1));
    EXPECT_EQ(ReadAt(reader, locked, 581, LockedBytes::AwaitInStretch),
              content.substr(locked, 581));
    ASSERT_TRUE(ReleaseReadStretch(reader));
    EXPECT_TRUE(LockFileRange(owner, locked, 1)) << "the reader's wait left no lock behind";
}

// A walk copies its records under a shared lock over the stretch it is in:
// no writer can start on a record there until the walk has moved on, so no
// record is copied while it is rewritten; other walks go on beside it.
TEST_F(StoreFile, AWalkHoldsOffWritersOfItsStretchOnly) {
    const std::string content = Pattern(3 * LockCheckStretch);
    FileHandle owner = Open(FileCreation::CreateNew);
    WriteAt(owner, 0, content);
    FileHandle walker = Open(FileCreation::OpenExisting);
    FileHandle otherWalker = Open(FileCreation::OpenExisting);

    EXPECT_EQ(ReadAt(walker, 481, 581, LockedBytes::AwaitInStretch), content.substr(481, 581));
    const std::uint32_t further = 481 + 10 * 581;  // a record later in the stretch
    EXPECT_FALSE(LockFileRange(owner, further, 1)) << "a writer started inside the walk";
    EXPECT_TRUE(LockFileRange(owner, 481 + LockCheckStretch + 1, 1)) << "past the stretch";
    EXPECT_EQ(ReadAt(otherWalker, further, 581, LockedBytes::AwaitInStretch),
              content.substr(further, 581))
        << "walks never wait for each other";

    // Moved on, the walk lets go of the stretch behind it.
    const std::uint32_t beyond = 481 + 2 * LockCheckStretch;
    EXPECT_EQ(ReadAt(walker, beyond, 581, LockedBytes::AwaitInStretch),
              content.substr(beyond, 581));
    ASSERT_TRUE(ReleaseReadStretch(otherWalker));
    EXPECT_TRUE(LockFileRange(owner, further, 1));
}

// A read that meets a record being written waits for the write and shows
// the record as it left it.
TEST_F(StoreFile, AReadThatMeetsAWriteShowsTheRecordAsTheWriteLeftIt) {
    const std::string content = Pattern(4096);
    FileHandle writer = Open(FileCreation::CreateNew);
    WriteAt(writer, 0, content);
    FileHandle reader = Open(FileCreation::OpenExisting);
    const std::string rewritten(581, 'R');
    ChildHoldingRange other(path_, 1062, 1, std::chrono::milliseconds(300), rewritten);
    ASSERT_TRUE(other.Holds());

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(ReadAt(reader, 1062, 581, LockedBytes::AwaitInStretch), rewritten);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
}
