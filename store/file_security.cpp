#include "store/file_security.h"

#include <string_view>
#include <utility>

#include "store/file_access.h"

namespace {

// The four heap buffers of the last build, and the descriptor and record
// that point into the list. A second build in one run replaces them; a
// replaced buffer goes at once, since the list holds copies of the SIDs and
// the old list is dropped only once the new descriptor points elsewhere.
SecurityBuffer TokenUserBuffer;
SecurityBuffer WorldSid;
SecurityBuffer DialupSid;
SecurityBuffer AccessList;
SecurityDescriptor FileSecurityDescriptor;
SecurityAttributes FileSecurity;

// Windows wants room for the list's header and one entry header per
// grantee beside the three SIDs; this is the size the list has always been
// given.
constexpr std::uint32_t AccessListOverhead = 40;

std::uint16_t Fail(std::uint16_t slot, std::string_view message) {
    SetLastErrorText(message);
    LogFileError(slot, message);
    return 0;
}

// A temporary well-known SID copied into a buffer of its own. The
// temporary SID is freed on every path.
std::uint16_t CopyWellKnownSid(std::uint16_t slot, const SidAuthority& authority, std::uint32_t rid,
                               SecurityBuffer& copy, std::string_view allocateFailed,
                               std::string_view memoryFailed, std::string_view copyFailed) {
    TemporarySid temporary;
    if (!AllocateAndInitializeSid(authority, rid, temporary))
        return Fail(slot, allocateFailed);
    const std::uint32_t length = GetLengthSid(temporary.get());
    copy = AllocateSecurityBuffer(length + 1);
    if (!copy) {
        FreeSid(temporary);
        return Fail(slot, memoryFailed);
    }
    if (!CopySid(copy.size, copy.bytes.get(), temporary.get())) {
        FreeSid(temporary);
        return Fail(slot, copyFailed);
    }
    FreeSid(temporary);
    return 1;
}

}  // namespace

void ResetFileSecurity() {
    FileSecurity = SecurityAttributes{};
}

const SecurityAttributes& CurrentFileSecurity() {
    return FileSecurity;
}

std::uint16_t GetProcessUserSid(std::uint16_t slot) {
    ProcessToken token;  // nothing to close: the token holds no resource here
    if (!OpenProcessToken(token))
        return Fail(slot, "No Open Process Token");
    std::uint32_t needed = 0;
    GetTokenUserInformation(token, nullptr, 0, needed);
    if (GetLastSecurityError() != ErrorInsufficientBuffer) {
        return Fail(slot, "Get Token Info Size Failed");
    }
    TokenUserBuffer = AllocateSecurityBuffer(needed + 1);
    if (!TokenUserBuffer)
        return Fail(slot, "Get Token Memory Failed");
    if (!GetTokenUserInformation(token, TokenUserBuffer.bytes.get(), TokenUserBuffer.size,
                                 needed)) {
        return Fail(slot, "Get Token Information Failed");
    }
    return 1;
}

std::uint16_t BuildWellKnownSids(std::uint16_t slot) {
    if (CopyWellKnownSid(slot, WorldAuthority, WorldRid, WorldSid,
                         "Allocate-init SecurityWorld ID Failed", "SecurityWorld ID Memory Failed",
                         "Copy SecurityWorld ID Failed") == 0) {
        return 0;
    }
    return CopyWellKnownSid(slot, NtAuthority, DialupRid, DialupSid,
                            "Allocate-init SecurityDialup ID Failed",
                            "SecurityDialup ID Memory Failed", "Copy SecurityDialup ID Failed");
}

std::uint16_t BuildFileSecurity(std::uint16_t slot) {
    if (GetProcessUserSid(slot) == 0)
        return 0;
    if (BuildWellKnownSids(slot) == 0)
        return 0;
    const std::uint32_t size = GetLengthSid(TokenUserBuffer.bytes.get()) +
                               GetLengthSid(DialupSid.bytes.get()) +
                               GetLengthSid(WorldSid.bytes.get()) + AccessListOverhead;
    // Built aside: until this build is through, the attributes keep
    // whatever descriptor an earlier build of this run attached.
    SecurityBuffer newList = AllocateSecurityBuffer(size + 1);
    if (!newList)
        return Fail(slot, "Access Control List Memory Failed");
    std::uint8_t* list = newList.bytes.get();
    if (!InitializeAcl(list, size, AclRevision)) {
        return Fail(slot, "Init Access Control List Failed");
    }
    // A grant that does not get in is logged and the list goes on without
    // it, as it always has.
    if (!AddAccessAllowedAce(list, AclRevision, GenericAll, TokenUserBuffer.bytes.get())) {
        Fail(slot, "Add User Access Allowed ACL Failed");
    }
    if (!AddAccessAllowedAce(list, AclRevision, GenericRead | GenericWrite, WorldSid.bytes.get())) {
        Fail(slot, "Add World Access Allowed ACL Failed");
    }
    if (!AddAccessAllowedAce(list, AclRevision, GenericRead | GenericWrite,
                             DialupSid.bytes.get())) {
        Fail(slot, "Add Dialup Access Allowed ACL Failed");
    }
    SecurityDescriptor descriptor;
    if (!InitializeSecurityDescriptor(descriptor, SecurityDescriptorRevision)) {
        return Fail(slot, "Init Security Descriptor Failed");
    }
    if (!SetSecurityDescriptorDacl(descriptor, true, list, false)) {
        return Fail(slot, "Set Security Descriptor Failed");
    }
    AccessList = std::move(newList);
    FileSecurityDescriptor = descriptor;
    FileSecurity = SecurityAttributes{};
    FileSecurity.descriptor = &FileSecurityDescriptor;
    return 1;
}

void ReleaseFileSecurity() {
    FileSecurity = SecurityAttributes{};
    FileSecurityDescriptor = SecurityDescriptor{};
    TokenUserBuffer = SecurityBuffer{};
    WorldSid = SecurityBuffer{};
    DialupSid = SecurityBuffer{};
    AccessList = SecurityBuffer{};
}

const std::uint8_t* AttachedAccessList() {
    return FileSecurity.descriptor != nullptr ? FileSecurity.descriptor->dacl : nullptr;
}

const std::uint8_t* ProcessUserSid() {
    return TokenUserBuffer.bytes.get();
}
