/*
 * Builds SIDs and access lists as raw bytes in memory and reads them back by fixed offsets and
 * stored sizes. The calls that can be made to fail pass through SucceedsThisTime, so they share
 * one process-wide count, one armed failure and one last error. OpenProcessToken restarts that
 * count and must therefore come first in a build. A list needs InitializeAcl before
 * AddAccessAllowedAce can append to it, and a descriptor needs its revision set before it accepts
 * a list.
 */
#include "platform/security_calls.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Success leaves the old value standing, so it means something only straight after a failure that
// sets it.
std::uint32_t LastSecurityError = 0;

// The seam: the call at this place in the sequence fails once. Places are
// counted from the OpenProcessToken that starts each build.
SecurityCall FailingCall = SecurityCall::None;
std::uint8_t CallsSinceTokenOpened = 0;

// Counts before comparing, so OpenProcessToken is place 1 and CopyWorldSid place 7, matching the
// enumerators' values. A call added, dropped or moved in the build shifts every later place, and
// SecurityCall must change with it. GetLengthSid, EqualSid and GetAccessEntry do not count and may
// be used anywhere between.
bool SucceedsThisTime() {
    ++CallsSinceTokenOpened;
    if (FailingCall != SecurityCall::None &&
        CallsSinceTokenOpened == static_cast<std::uint8_t>(FailingCall)) {
        // Disarmed before failing, so a second build goes through.
        FailingCall = SecurityCall::None;
        LastSecurityError = ErrorCallFailed;
        return false;
    }
    return true;
}

// SID layout: revision, sub-authority count, six authority bytes, then the
// sub-authorities as 32-bit little-endian words.
constexpr std::uint32_t SidHeaderLength = 8;

// One sub-authority gives 12 bytes, two give 16.
std::uint32_t SidLength(std::uint8_t subAuthorityCount) {
    return SidHeaderLength + 4u * subAuthorityCount;
}

void PutWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetWord(const std::uint8_t* at) {
    // Each byte is widened before its shift: left as a promoted int, a high byte of 0x80 or more
    // would not fit after shifting by 24.
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

void PutHalf(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetHalf(const std::uint8_t* at) {
    return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

void WriteSid(std::uint8_t* at, const SidAuthority& authority,
              std::initializer_list<std::uint32_t> subAuthorities) {
    at[0] = 1;
    at[1] = static_cast<std::uint8_t>(subAuthorities.size());
    std::copy(authority.begin(), authority.end(), at + 2);
    std::uint8_t* word = at + SidHeaderLength;
    for (std::uint32_t subAuthority : subAuthorities) {
        PutWord(word, subAuthority);
        word += 4;
    }
}

// ACL layout: revision, a zero byte, the 16-bit total size, the 16-bit
// entry count, two zero bytes; then the entries. An access-allowed entry
// is type 0, flags, its 16-bit size, the 32-bit mask and the SID.
constexpr std::uint32_t AclHeaderLength = 8;
constexpr std::uint32_t AceHeaderLength = 8;
constexpr std::uint8_t AccessAllowedAceType = 0;

// The bytes of the list that its entries fill so far.
std::uint32_t UsedAclLength(const std::uint8_t* acl) {
    // Entries vary in length, so the end is found by stepping over each one's stored size. A user
    // entry (8 + 16) and a World entry (8 + 12) after the header give 8 + 24 + 20 = 52.
    std::uint32_t used = AclHeaderLength;
    const std::uint16_t count = GetHalf(acl + 4);
    for (std::uint16_t i = 0; i < count; ++i) used += GetHalf(acl + used + 2);
    return used;
}

}  // namespace

SecurityBuffer AllocateSecurityBuffer(std::uint32_t size) {
    SecurityBuffer buffer;
    if (!SucceedsThisTime())
        return buffer;
    // Running out of memory is a result here, reported with the store's
    // own message, as LocalAlloc returns NULL; nothing is thrown past this.
    try {
        buffer.bytes = std::make_unique<std::uint8_t[]>(size);
        buffer.size = size;
    } catch (const std::bad_alloc&) {
        buffer = SecurityBuffer{};
    }
    return buffer;
}

bool OpenProcessToken(ProcessToken& token) {
    // Must precede SucceedsThisTime, or this call would carry on the previous build's count.
    CallsSinceTokenOpened = 0;
    // A failed open thus leaves a closed token, which GetTokenUserInformation refuses.
    token = ProcessToken{};
    if (!SucceedsThisTime())
        return false;
    // The effective uid, not the real one: it is what file access is
    // checked against, as the token is on Windows.
    token.userId = static_cast<std::uint32_t>(::geteuid());
    token.open = true;
    return true;
}

bool GetTokenUserInformation(const ProcessToken& token, std::uint8_t* buffer,
                             std::uint32_t bufferSize, std::uint32_t& needed) {
    if (!SucceedsThisTime() || !token.open) {
        LastSecurityError = ErrorCallFailed;
        return false;
    }
    // Set before the buffer is judged, so a first ask with a null buffer still learns the 16 bytes
    // to allocate for the second.
    needed = SidLength(2);
    if (buffer == nullptr || bufferSize < needed) {
        LastSecurityError = ErrorInsufficientBuffer;
        return false;
    }
    WriteSid(buffer, UnixUserAuthority, {UnixUserRid, token.userId});
    return true;
}

std::uint32_t GetLastSecurityError() {
    return LastSecurityError;
}

bool AllocateAndInitializeSid(const SidAuthority& authority, std::uint32_t subAuthority,
                              TemporarySid& sid) {
    // Dropped first, so after a failure the caller holds no SID from an earlier call.
    sid.reset();
    if (!SucceedsThisTime())
        return false;
    try {
        sid = std::make_unique<std::uint8_t[]>(SidLength(1));
    } catch (const std::bad_alloc&) {
        return false;
    }
    WriteSid(sid.get(), authority, {subAuthority});
    return true;
}

void FreeSid(TemporarySid& sid) {
    sid.reset();
}

// The length comes from the SID's own count byte; the pointer must lead to a complete SID.
std::uint32_t GetLengthSid(const std::uint8_t* sid) {
    return SidLength(sid[1]);
}

bool CopySid(std::uint32_t destinationLength, std::uint8_t* destination,
             const std::uint8_t* source) {
    if (!SucceedsThisTime())
        return false;
    const std::uint32_t length = GetLengthSid(source);
    if (destinationLength < length) {
        LastSecurityError = ErrorInsufficientBuffer;
        return false;
    }
    std::memcpy(destination, source, length);
    return true;
}

bool EqualSid(const std::uint8_t* first, const std::uint8_t* second) {
    const std::uint32_t length = GetLengthSid(first);
    // Comparing lengths first keeps memcmp from running past the shorter SID.
    return length == GetLengthSid(second) && std::memcmp(first, second, length) == 0;
}

bool InitializeAcl(std::uint8_t* acl, std::uint32_t size, std::uint8_t revision) {
    if (!SucceedsThisTime())
        return false;
    // The size has to fit the header's 16-bit field. Only the header is cleared below; the room
    // for entries keeps its old bytes.
    if (size < AclHeaderLength || size > 0xFFFF)
        return false;
    std::fill_n(acl, AclHeaderLength, std::uint8_t{0});
    acl[0] = revision;
    PutHalf(acl + 2, static_cast<std::uint16_t>(size));
    return true;
}

bool AddAccessAllowedAce(std::uint8_t* acl, std::uint8_t revision, std::uint32_t accessMask,
                         const std::uint8_t* sid) {
    if (!SucceedsThisTime())
        return false;
    if (acl[0] != revision)
        return false;
    const std::uint32_t entryLength = AceHeaderLength + GetLengthSid(sid);
    const std::uint32_t used = UsedAclLength(acl);
    // With 72 bytes, a user entry and two single-sub-authority entries fit exactly: 8 + 24 + 20 +
    // 20. One more is refused with the list unchanged.
    if (used + entryLength > GetHalf(acl + 2))
        return false;
    std::uint8_t* entry = acl + used;
    entry[0] = AccessAllowedAceType;
    entry[1] = 0;
    PutHalf(entry + 2, static_cast<std::uint16_t>(entryLength));
    PutWord(entry + 4, accessMask);
    std::memcpy(entry + AceHeaderLength, sid, GetLengthSid(sid));
    // Raising the count makes the entry part of the list, so it comes after the entry is filled
    // and after UsedAclLength has found the old end.
    PutHalf(acl + 4, static_cast<std::uint16_t>(GetHalf(acl + 4) + 1));
    return true;
}

bool GetAccessEntry(const std::uint8_t* acl, std::uint16_t index, AccessEntry& entry) {
    // This also stops the walk below from stepping into unused room.
    if (acl == nullptr || index >= GetHalf(acl + 4))
        return false;
    std::uint32_t at = AclHeaderLength;
    for (std::uint16_t i = 0; i < index; ++i) at += GetHalf(acl + at + 2);
    entry.accessMask = GetWord(acl + at + 4);
    // Points into the list itself, so it is valid only while the list's buffer lives.
    entry.sid = acl + at + AceHeaderLength;
    return true;
}

bool InitializeSecurityDescriptor(SecurityDescriptor& descriptor, std::uint8_t revision) {
    if (!SucceedsThisTime())
        return false;
    descriptor = SecurityDescriptor{};
    descriptor.revision = revision;
    return true;
}

bool SetSecurityDescriptorDacl(SecurityDescriptor& descriptor, bool present,
                               const std::uint8_t* dacl, bool defaulted) {
    if (!SucceedsThisTime())
        return false;
    // A default-constructed descriptor has revision 0 and is turned away here until it is
    // initialized.
    if (descriptor.revision != SecurityDescriptorRevision)
        return false;
    descriptor.daclPresent = present;
    // The pointer is kept, not the list's bytes: the list must outlive the descriptor's use.
    descriptor.dacl = present ? dacl : nullptr;
    descriptor.daclDefaulted = defaulted;
    return true;
}

void FailSecurityCallForTesting(SecurityCall call) {
    // The count is left alone, so arming a place the current build has already passed takes effect
    // in the next one.
    FailingCall = call;
}
