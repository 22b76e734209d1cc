// Stand-ins for the Windows NT security calls the store uses to give the
// files it creates an access-control list. The identities and the list keep
// their Windows binary layout (a SID is revision, sub-authority count, a
// six-byte big-endian authority and 32-bit little-endian sub-authorities;
// an ACL is an 8-byte header followed by access-allowed entries), so the
// sizes the store computes and the room the list has behave as they do on
// Windows. Nothing in the kernel enforces the list: file creation
// (platform/store_file.h) turns it into a POSIX mode.
//
// Every call can be made to fail from a unit test through
// FailSecurityCallForTesting, so each failure path of the store can be
// reached without touching the process's identity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

inline constexpr std::uint32_t ErrorInsufficientBuffer = 122;
inline constexpr std::uint32_t ErrorCallFailed = 1;  // what a made-to-fail call reports

inline constexpr std::uint32_t GenericAll = 0x10000000;
inline constexpr std::uint32_t GenericRead = 0x80000000;
inline constexpr std::uint32_t GenericWrite = 0x40000000;

inline constexpr std::uint8_t AclRevision = 2;
inline constexpr std::uint8_t SecurityDescriptorRevision = 1;

using SidAuthority = std::array<std::uint8_t, 6>;
inline constexpr SidAuthority WorldAuthority{0, 0, 0, 0, 0, 1};  // S-1-1
inline constexpr SidAuthority NtAuthority{0, 0, 0, 0, 0, 5};     // S-1-5
// Samba's mapping of POSIX accounts into SIDs: S-1-22-1-<uid>.
inline constexpr SidAuthority UnixUserAuthority{0, 0, 0, 0, 0, 22};
inline constexpr std::uint32_t WorldRid = 0;   // S-1-1-0, everyone
inline constexpr std::uint32_t DialupRid = 1;  // S-1-5-1, dial-up users
inline constexpr std::uint32_t UnixUserRid = 1;

inline constexpr std::uint8_t MaxSubAuthorities = 15;

// A heap buffer of the security step, owned. The stand-in for LocalAlloc:
// an empty buffer means the allocation failed.
struct SecurityBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t size = 0;
    explicit operator bool() const { return bytes != nullptr; }
};
SecurityBuffer AllocateSecurityBuffer(std::uint32_t size);

// OpenProcessToken on GetCurrentProcess with TOKEN_QUERY: the token names
// the process's effective user, which decides what it may open.
struct ProcessToken {
    std::uint32_t userId = 0;
    bool open = false;
};
bool OpenProcessToken(ProcessToken& token);

// GetTokenInformation for TokenUser. The information is the user's SID in
// its binary form (Windows puts a pointer and attribute word before it,
// which nothing here reads). With too small a buffer it fails, sets the last
// error to ErrorInsufficientBuffer and reports the length in needed.
bool GetTokenUserInformation(const ProcessToken& token, std::uint8_t* buffer,
                             std::uint32_t bufferSize, std::uint32_t& needed);

// GetLastError for the calls of this layer.
std::uint32_t GetLastSecurityError();

// AllocateAndInitializeSid with one sub-authority, and FreeSid: a
// temporary SID that the caller copies and frees.
using TemporarySid = std::unique_ptr<std::uint8_t[]>;
bool AllocateAndInitializeSid(const SidAuthority& authority, std::uint32_t subAuthority,
                              TemporarySid& sid);
void FreeSid(TemporarySid& sid);

std::uint32_t GetLengthSid(const std::uint8_t* sid);
bool CopySid(std::uint32_t destinationLength, std::uint8_t* destination,
             const std::uint8_t* source);
bool EqualSid(const std::uint8_t* first, const std::uint8_t* second);

bool InitializeAcl(std::uint8_t* acl, std::uint32_t size, std::uint8_t revision);
// Appends an access-allowed entry; fails when the list has no room left.
bool AddAccessAllowedAce(std::uint8_t* acl, std::uint8_t revision, std::uint32_t accessMask,
                         const std::uint8_t* sid);

struct SecurityDescriptor {
    std::uint8_t revision = 0;
    bool daclPresent = false;
    bool daclDefaulted = false;
    const std::uint8_t* dacl = nullptr;
};
bool InitializeSecurityDescriptor(SecurityDescriptor& descriptor, std::uint8_t revision);
bool SetSecurityDescriptorDacl(SecurityDescriptor& descriptor, bool present,
                               const std::uint8_t* dacl, bool defaulted);

// The SECURITY_ATTRIBUTES record every file creation passes.
struct SecurityAttributes {
    std::uint32_t length = sizeof(SecurityAttributes);
    const SecurityDescriptor* descriptor = nullptr;  // none: default protection
    bool inheritHandle = true;
};

// One access-allowed entry of a list, as file creation reads it back.
struct AccessEntry {
    std::uint32_t accessMask = 0;
    const std::uint8_t* sid = nullptr;
};
// Entry index of a list built by AddAccessAllowedAce; false past the last.
bool GetAccessEntry(const std::uint8_t* acl, std::uint16_t index, AccessEntry& entry);

// The calls, in the order the store makes them, for the test seam.
enum class SecurityCall : std::uint8_t {
    None,
    OpenProcessToken,
    GetTokenInformationSize,  // the first ask, which must report the length
    AllocateTokenBuffer,
    GetTokenInformation,
    AllocateAndInitializeWorldSid,
    AllocateWorldSidBuffer,
    CopyWorldSid,
    AllocateAndInitializeDialupSid,
    AllocateDialupSidBuffer,
    CopyDialupSid,
    AllocateAcl,
    InitializeAcl,
    AddUserAce,
    AddWorldAce,
    AddDialupAce,
    InitializeSecurityDescriptor,
    SetSecurityDescriptorDacl,
};

// Test seam: the next time the given call is made, it fails as the system
// would report it. Each call is told apart by its place in the sequence
// above (the first token ask from the second, World's SID from Dialup's).
// SecurityCall::None clears it. Not reachable from anything a request holds.
void FailSecurityCallForTesting(SecurityCall call);
