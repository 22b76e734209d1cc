// The Windows side of platform/posix_on_windows.h (the header says what
// each stands for); nothing on Linux.
#ifdef _WIN32

#include "platform/posix_on_windows.h"

#include <array>
#include <cerrno>

#include "platform/windows_api.h"

namespace {

// The tool's standard streams carry bytes as they are, as on Linux: the C
// runtime opens them in text mode, which would turn each line feed of a
// listing or an export into CR LF. Set before main, in the one object every
// Windows build of the tool links.
const bool StreamsInBinary = [] {
    for (int descriptor : {0, 1, 2}) (void)::_setmode(descriptor, _O_BINARY);
    return true;
}();

}  // namespace

uid_t geteuid() {
    return 1;
}

uid_t getuid() {
    return 1;
}

passwd* getpwuid(uid_t uid) {
    static std::array<char, 257> name{};
    static passwd account{};
    DWORD length = static_cast<DWORD>(name.size());
    if (uid != geteuid() || !::GetUserNameA(name.data(), &length))
        return nullptr;
    account = passwd{name.data(), uid, uid};
    return &account;
}

int lstat(const char* path, struct stat* status) {
    return ::stat(path, status);
}

int fchmod(int, unsigned int) {
    return 0;
}

int fchown(int, uid_t, gid_t) {
    return 0;
}

int fsync(int descriptor) {
    return ::_commit(descriptor);
}

int fdatasync(int descriptor) {
    return ::_commit(descriptor);
}

std::tm* localtime_r(const std::time_t* when, std::tm* parts) {
    return ::localtime_s(parts, when) == 0 ? parts : nullptr;
}

int fcntl(int, int, ...) {
    return 0;
}

std::int64_t pread(int descriptor, void* buffer, std::size_t count, std::int64_t offset) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    const DWORD asked = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count);
    if (!::ReadFile(handle, buffer, asked, &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        errno = EIO;
        return -1;
    }
    return got;
}

int ftruncate(int descriptor, std::int64_t length) {
    return ::_chsize_s(descriptor, length) == 0 ? 0 : -1;
}

namespace {

int ErrnoOfLastError() {
    switch (::GetLastError()) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        default:
            return EIO;
    }
}

}  // namespace

int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to, unsigned int) {
    if (fromDirectory != AT_FDCWD || toDirectory != AT_FDCWD) {
        errno = EINVAL;
        return -1;
    }
    if (::MoveFileExA(from, to, MOVEFILE_WRITE_THROUGH))
        return 0;
    errno = ErrnoOfLastError();
    return -1;
}

int faccessat(int, const char* path, int mode, int) {
    return ::_access(path, mode & W_OK);
}

int link(const char* from, const char* to) {
    if (::CreateHardLinkA(to, from, nullptr))
        return 0;
    errno = ErrnoOfLastError();
    return -1;
}

#endif  // _WIN32
