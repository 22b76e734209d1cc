// The store's file calls on Windows: CreateFileA, ReadFile, WriteFile,
// FlushFileBuffers and their kin, as platform/store_file.h describes them.
//
// Where the Windows side does what the Linux side does another way:
//  - The open follows no link: FILE_FLAG_OPEN_REPARSE_POINT opens a
//    symbolic link or junction itself instead of what it leads to, and the
//    opened file is then refused unless it is a plain disk file
//    (GetFileType is FILE_TYPE_DISK; no directory or reparse point
//    attribute), which stands in for O_NOFOLLOW and the fstat check. A
//    device name (NUL, COM1) is not a disk file either.
//  - Sharing is FILE_SHARE_READ | FILE_SHARE_WRITE, so every run may have
//    the table open at once, and FILE_SHARE_DELETE besides: a new table is
//    built under a name of its own and linked at the table's name, and the
//    name it was built under is removed while other runs may already have
//    the table open (POSIX lets that happen whatever is open).
//  - A created file is the running account's alone: its security
//    descriptor carries a protected DACL with one entry, the token user's
//    SID with GENERIC_ALL, so no entry inherited from the directory and no
//    group gets in (the counterpart of mode 0600). Should building it fail,
//    the file is still created, with the protection the directory hands
//    down, so a run never loses an entry over it.
//  - Handles are not inheritable (SECURITY_ATTRIBUTES.bInheritHandle
//    false), as every Linux descriptor is O_CLOEXEC.
//  - Reads and writes name their offset in an OVERLAPPED and never move
//    the HANDLE's file pointer; the position lives in the FileHandle. The
//    error log is opened with FILE_APPEND_DATA alone and written at offset
//    0xFFFFFFFFFFFFFFFF, which Windows appends at the end, atomically with
//    finding it, as O_APPEND does.
//  - Windows locks are mandatory: a ReadFile of bytes another handle has
//    locked exclusively fails with ERROR_LOCK_VIOLATION. A read that the
//    Linux side lets through (a header read while another run appends)
//    waits for the bytes instead, within StoreLockWait, and fails as a
//    read error after it. Under Wine no such refusal happens: Wine keeps
//    its locks advisory, and the lock checks of platform/store_file.cpp
//    are what keeps the store's outcomes the same.
//  - The failures an open reports with an errno value on Linux are reported
//    the same way here (ENOENT for a missing file, EEXIST for one that
//    exists when it is to be created), since the store tells them apart.
#ifdef _WIN32

#include <errno.h>
#include <fcntl.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_transfer.h"
#include "platform/store_file.h"
#include "platform/windows_handle.h"

namespace {

int ErrnoFor(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EBUSY;
        default:
            return EIO;
    }
}

// The security descriptor a created file is given: the token user's full
// access and nobody else's. Built anew for each creation; the buffers live
// as long as the object.
class OwnerOnlySecurity {
  public:
    bool Build() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        const bool built = BuildFor(token);
        ::CloseHandle(token);
        return built;
    }
    SECURITY_DESCRIPTOR* Descriptor() { return &descriptor_; }

  private:
    bool BuildFor(HANDLE token) {
        DWORD needed = 0;
        (void)::GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0)
            return false;
        user_.assign(needed / sizeof(std::uint64_t) + 1, 0);
        if (!::GetTokenInformation(token, TokenUser, user_.data(),
                                   static_cast<DWORD>(user_.size() * sizeof(std::uint64_t)),
                                   &needed)) {
            return false;
        }
        PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
        if (!::IsValidSid(sid))
            return false;
        const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
        acl_.assign(aclSize / sizeof(std::uint64_t) + 1, 0);
        auto* acl = reinterpret_cast<ACL*>(acl_.data());
        return ::InitializeAcl(acl, aclSize, ACL_REVISION) &&
               ::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) &&
               ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
               ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
               ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    }

    std::vector<std::uint64_t> user_;  // a TOKEN_USER and the SID it points into
    std::vector<std::uint64_t> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
};

// A disk file that is no directory and no reparse point (a symbolic
// link or junction opened as itself), with what its information shows.
bool IsPlainDiskFile(HANDLE handle, FileStatus& status) {
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information))
        return false;
    if (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    status.length =
        (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    status.links = information.nNumberOfLinks;
    return true;
}

// How long a read waits for bytes another handle has locked (mandatory
// locks on Windows only; see above).
bool StillWaiting(std::chrono::steady_clock::time_point& deadline, bool& started) {
    if (!started) {
        deadline = std::chrono::steady_clock::now() + StoreLockWait;
        started = true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
        return false;
    ::Sleep(2);
    return true;
}

}  // namespace

bool ReadAtPosition(const FileHandle& file, unsigned char* bytes, std::uint32_t count,
                    std::uint32_t& transferred) {
    const HANDLE handle = NativeHandleOf(file);
    std::chrono::steady_clock::time_point deadline{};
    bool waiting = false;
    while (transferred < count) {
        OVERLAPPED at = AtOffset(file.position + transferred);
        DWORD got = 0;
        if (!::ReadFile(handle, bytes + transferred, count - transferred, &got, &at)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                break;  // the end of the file: a short read, not an error
            if (error == ERROR_LOCK_VIOLATION && StillWaiting(deadline, waiting))
                continue;
            return false;
        }
        if (got == 0)
            break;
        transferred += got;
    }
    return true;
}

bool WriteAtPosition(const FileHandle& file, const unsigned char* bytes, std::uint32_t count) {
    const HANDLE handle = NativeHandleOf(file);
    std::uint32_t written = 0;
    while (written < count) {
        OVERLAPPED at =
            file.WritesAtEnd() ? AtOffset(~std::uint64_t{0}) : AtOffset(file.position + written);
        DWORD put = 0;
        if (!::WriteFile(handle, bytes + written, count - written, &put, &at) || put == 0)
            return false;  // a full disk included
        written += put;
    }
    return true;
}

std::string TemporarySibling(const char* path) {
    return std::string(path) + "." + std::to_string(::GetCurrentProcessId()) + ".new";
}

bool LinkNewName(const char* from, const char* to, bool& exists) {
    exists = false;
    if (::CreateHardLinkA(to, from, nullptr))
        return true;
    const DWORD error = ::GetLastError();
    exists = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    return false;
}

bool RemoveName(const char* path) {
    return ::DeleteFileA(path) != 0;
}

// NTFS writes a new name to its journal before the call that made it
// returns; there is no directory to flush.
bool FlushDirectoryOf(const char*) {
    return true;
}

bool PathHoldsNoRegularFile(const char* path) {
    const DWORD attributes = ::GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    return (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0;
}

RegularFileOpen OpenRegularFile(const char* path, FileCreation creation, FileWriting writing) {
    RegularFileOpen opened;
    if (path == nullptr || path[0] == '\0') {
        opened.error = ENOENT;
        return opened;
    }
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = FALSE;
    OwnerOnlySecurity security;
    if (creation == FileCreation::CreateNew && security.Build())
        attributes.lpSecurityDescriptor = security.Descriptor();

    DWORD access = GENERIC_READ | GENERIC_WRITE;
    int descriptorFlags = _O_BINARY;
    if (writing == FileWriting::Never) {
        access = GENERIC_READ;
        descriptorFlags |= _O_RDONLY;
    } else if (writing == FileWriting::AtEnd) {
        access = GENERIC_READ | FILE_APPEND_DATA | SYNCHRONIZE;
        descriptorFlags |= _O_APPEND;
    }
    const HANDLE handle = ::CreateFileA(
        path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
        creation == FileCreation::CreateNew ? CREATE_NEW : OPEN_EXISTING,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        opened.error = ErrnoFor(::GetLastError());
        return opened;
    }
    FileStatus status;
    if (!IsPlainDiskFile(handle, status)) {
        ::CloseHandle(handle);  // nothing was read or written through it
        opened.notRegular = true;
        return opened;
    }
    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), descriptorFlags);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        opened.error = EMFILE;
        return opened;
    }
    opened.file = FileHandle(descriptor, writing == FileWriting::AtEnd);
    // Owner and group stay 0: Windows names accounts by SID, and nothing
    // of the programs asks for a Unix owner on Windows.
    if (creation == FileCreation::OpenExisting)
        opened.status = status;
    return opened;
}

bool StoreFileLength(const FileHandle& file, std::uint64_t& length) {
    LARGE_INTEGER size{};
    if (!file.IsOpen() || !::GetFileSizeEx(NativeHandleOf(file), &size))
        return false;
    length = static_cast<std::uint64_t>(size.QuadPart);
    return true;
}

bool FlushStoreFile(const FileHandle& file) {
    return file.IsOpen() && ::FlushFileBuffers(NativeHandleOf(file)) != 0;
}

#endif  // _WIN32
