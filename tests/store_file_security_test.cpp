// The access-control list the store builds for the files it creates, and
// what happens to a file's creation when a step of that build fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "store/file_access.h"
#include "tests/store_table_bytes.h"

namespace {

// SIDs in their binary form, written out by hand.
std::string WorldSidBytes() {
    return std::string("\x01\x01\0\0\0\0\0\x01\0\0\0\0", 12);
}
std::string DialupSidBytes() {
    return std::string("\x01\x01\0\0\0\0\0\x05\x01\0\0\0", 12);
}
std::string UserSidBytes(std::uint32_t uid) {
    std::string sid("\x01\x02\0\0\0\0\0\x16\x01\0\0\0", 12);  // S-1-22-1-<uid>
    for (int i = 0; i < 4; ++i) sid += static_cast<char>((uid >> (8 * i)) & 0xFF);
    return sid;
}

std::string SidAt(const std::uint8_t* sid) {
    return std::string(reinterpret_cast<const char*>(sid), 8 + 4 * sid[1]);
}

class FileSecurity : public StoreTest {
  protected:
    // An empty error log, so that logging never has to create (and build
    // the security for) the log itself.
    void CreateEmptyLog() { WriteFileBytes(LogPath(), ""); }

    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        const std::string log = Log();
        const std::string end = "\x0A\x0D";
        for (std::size_t at = 0, line = 0; at < log.size(); ++line) {
            const std::size_t next = log.find(end, at);
            if (next == std::string::npos)
                break;
            if (line % 4 == 2) {
                EXPECT_EQ(log.substr(at, next - at), TablePath().string());
            }
            if (line % 4 == 3)
                messages.push_back(log.substr(at, next - at));
            at = next + end.size();
        }
        return messages;
    }
};

TEST_F(FileSecurity, TheListGrantsTheUserThenWorldThenDialup) {
    ASSERT_EQ(AttachedAccessList(), nullptr);
    ASSERT_EQ(BuildFileSecurity(GuestSlot), 1);
    const std::uint8_t* list = AttachedAccessList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 2);                  // ACL_REVISION
    EXPECT_EQ(list[2] | list[3] << 8, 80);  // 16 + 12 + 12 + 40
    EXPECT_EQ(list[4], 3);

    struct Grant {
        std::string sid;
        std::uint32_t mask;
    };
    const Grant grants[] = {{UserSidBytes(::geteuid()), 0x10000000u},
                            {WorldSidBytes(), 0xC0000000u},
                            {DialupSidBytes(), 0xC0000000u}};
    for (std::uint16_t i = 0; i < 3; ++i) {
        AccessEntry entry;
        ASSERT_TRUE(GetAccessEntry(list, i, entry));
        EXPECT_EQ(SidAt(entry.sid), grants[i].sid) << i;
        EXPECT_EQ(entry.accessMask, grants[i].mask) << i;
    }
    AccessEntry past;
    EXPECT_FALSE(GetAccessEntry(list, 3, past));

    // Built again for the second file of a run, and given back at its end.
    ASSERT_EQ(BuildFileSecurity(GuestSlot), 1);
    EXPECT_NE(AttachedAccessList(), nullptr);
    ReleaseFileSecurity();
    EXPECT_EQ(AttachedAccessList(), nullptr);
    EXPECT_EQ(ProcessUserSid(), nullptr);
}

// Whatever step fails, the table is still created, owner-only, and the log
// holds the step's message with the table's path.
TEST_F(FileSecurity, EachFailingStepIsLoggedAndTheTableStillCreated) {
    struct Case {
        SecurityCall call;
        const char* message;
        bool listAttached;
    };
    const Case cases[] = {
        {SecurityCall::OpenProcessToken, "No Open Process Token", false},
        {SecurityCall::GetTokenInformationSize, "Get Token Info Size Failed", false},
        {SecurityCall::AllocateTokenBuffer, "Get Token Memory Failed", false},
        {SecurityCall::GetTokenInformation, "Get Token Information Failed", false},
        {SecurityCall::AllocateAndInitializeWorldSid, "Allocate-init SecurityWorld ID Failed",
         false},
        {SecurityCall::AllocateWorldSidBuffer, "SecurityWorld ID Memory Failed", false},
        {SecurityCall::CopyWorldSid, "Copy SecurityWorld ID Failed", false},
        {SecurityCall::AllocateAndInitializeDialupSid, "Allocate-init SecurityDialup ID Failed",
         false},
        {SecurityCall::AllocateDialupSidBuffer, "SecurityDialup ID Memory Failed", false},
        {SecurityCall::CopyDialupSid, "Copy SecurityDialup ID Failed", false},
        {SecurityCall::AllocateAcl, "Access Control List Memory Failed", false},
        {SecurityCall::InitializeAcl, "Init Access Control List Failed", false},
        {SecurityCall::AddUserAce, "Add User Access Allowed ACL Failed", true},
        {SecurityCall::AddWorldAce, "Add World Access Allowed ACL Failed", true},
        {SecurityCall::AddDialupAce, "Add Dialup Access Allowed ACL Failed", true},
        {SecurityCall::InitializeSecurityDescriptor, "Init Security Descriptor Failed", false},
        {SecurityCall::SetSecurityDescriptorDacl, "Set Security Descriptor Failed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(TablePath());
        CreateEmptyLog();
        ReleaseFileSecurity();
        FailSecurityCallForTesting(c.call);

        ASSERT_EQ(OpenTable(GuestSlot), 1) << LastErrorView();
        CloseTable(GuestSlot);
        EXPECT_EQ(Table().size(), table_bytes::EmptyTableSize);
        struct stat status {};
        ASSERT_EQ(::stat(TablePath().c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Can't Append File", c.message}));
        EXPECT_EQ(AttachedAccessList() != nullptr, c.listAttached);
        if (c.listAttached) {
            EXPECT_EQ(AttachedAccessList()[4], 2) << "the other two grants got in";
        }
    }
}

// Creating the log while a failure is being logged builds the security on
// the log's own slot: its failure logs nothing of its own but becomes the
// message of the entry being written.
TEST_F(FileSecurity, AFailureWhileCreatingTheLogBecomesTheEntrysMessage) {
    FailSecurityCallForTesting(SecurityCall::OpenProcessToken);
    ASSERT_EQ(OpenTable(GuestSlot), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{"No Open Process Token"});
    struct stat status {};
    ASSERT_EQ(::stat(LogPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_NE(AttachedAccessList(), nullptr) << "the table's own build went through";
}

// An earlier build's list stays attached when a later build of the run
// fails part-way.
TEST_F(FileSecurity, AFailedRebuildKeepsTheListBuiltBefore) {
    CreateEmptyLog();
    ASSERT_EQ(BuildFileSecurity(GuestSlot), 1);
    const std::uint8_t* first = AttachedAccessList();
    FailSecurityCallForTesting(SecurityCall::InitializeAcl);
    EXPECT_EQ(BuildFileSecurity(GuestSlot), 0);
    EXPECT_EQ(LastErrorView(), "Init Access Control List Failed");
    ASSERT_EQ(AttachedAccessList(), first);
    EXPECT_EQ(first[4], 3);
}

}  // namespace
