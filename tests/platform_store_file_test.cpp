// The file calls' Windows semantics on Linux: creation modes, short reads at
// the end, 32-bit positions, appending writes, and locked bytes that other
// handles cannot read or write.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/file_locks.h"
#include "platform/store_file.h"
#include "tests/support/cgi_process.h"

namespace {

class StoreFile : public ::testing::Test {
protected:
    FileHandle Open(FileCreation creation, FileWriting writing = FileWriting::AtPosition) {
        return OpenStoreFile(path_.c_str(), creation, writing, SecurityAttributes{});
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
    EXPECT_FALSE(OpenStoreFile("", FileCreation::CreateNew, FileWriting::AtPosition, {}).IsOpen());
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
    EXPECT_FALSE(SetStoreFilePosition(FileHandle{}, 0, SeekOrigin::FromStart, at));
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

}  // namespace
