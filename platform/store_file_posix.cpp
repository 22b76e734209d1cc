// The store's file calls on Linux (platform/store_file.h says what each
// stands in for, and how).
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file_transfer.h"
#include "platform/store_file.h"

namespace {

ssize_t WriteSome(const FileHandle& file, const unsigned char* bytes, std::uint32_t count,
                  std::uint64_t offset) {
    if (file.WritesAtEnd())
        return ::write(file.Descriptor(), bytes, count);
    return ::pwrite(file.Descriptor(), bytes, count, static_cast<off_t>(offset));
}

}  // namespace

bool ReadAtPosition(const FileHandle& file, unsigned char* bytes, std::uint32_t count,
                    std::uint32_t& transferred) {
    while (transferred < count) {
        const ssize_t got = ::pread(file.Descriptor(), bytes + transferred, count - transferred,
                                    static_cast<off_t>(file.position + transferred));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;  // the end of the file: a short read, not an error
        transferred += static_cast<std::uint32_t>(got);
    }
    return true;
}

bool WriteAtPosition(const FileHandle& file, const unsigned char* bytes, std::uint32_t count) {
    std::uint32_t written = 0;
    while (written < count) {
        const ssize_t put =
            WriteSome(file, bytes + written, count - written, file.position + written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;  // a full disk shows as a short write, then ENOSPC
        written += static_cast<std::uint32_t>(put);
    }
    return true;
}

std::string TemporarySibling(const char* path) {
    return std::string(path) + "." + std::to_string(::getpid()) + ".new";
}

bool LinkNewName(const char* from, const char* to, bool& exists) {
    exists = false;
    if (::link(from, to) == 0)
        return true;
    exists = errno == EEXIST;
    return false;
}

bool RemoveName(const char* path) {
    return ::unlink(path) == 0;
}

bool FlushDirectoryOf(const char* path) {
    const std::string_view whole(path);
    const std::size_t slash = whole.rfind('/');
    const std::string directory =
        slash == std::string_view::npos ? "." : std::string(whole.substr(0, slash + 1));
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    bool flushed = true;
    while (::fsync(descriptor) != 0) {
        if (errno != EINTR) {
            flushed = false;
            break;
        }
    }
    return ::close(descriptor) == 0 && flushed;
}

bool PathHoldsNoRegularFile(const char* path) {
    struct stat status {};
    return ::lstat(path, &status) == 0 && !S_ISREG(status.st_mode);
}

// Every file the store creates (the table, the error log, the change
// counts) is the owner's alone: the table holds every visitor's password in
// the clear, so a file any other local account could read or write would
// let that account read them all or rewrite any entry.
constexpr mode_t OwnerOnlyMode = S_IRUSR | S_IWUSR;

RegularFileOpen OpenRegularFile(const char* path, FileCreation creation, FileWriting writing) {
    RegularFileOpen opened;
    if (path == nullptr || path[0] == '\0') {
        opened.error = ENOENT;
        return opened;
    }
    int flags = (writing == FileWriting::Never ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    if (creation == FileCreation::CreateNew)
        flags |= O_CREAT | O_EXCL;
    if (writing == FileWriting::AtEnd)
        flags |= O_APPEND;
    flags |= O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    opened.file = FileHandle(::open(path, flags, OwnerOnlyMode), writing == FileWriting::AtEnd);
    if (!opened.file.IsOpen()) {
        opened.error = errno;
        return opened;
    }
    if (creation == FileCreation::CreateNew) {
        // The umask may have taken bits away from the mode; put them back
        // on the file this call made, and only on it. Should that fail, the
        // file keeps the narrower mode the creation gave it, never a wider
        // one: a later open that the mode refuses fails and is logged then.
        (void)::fchmod(opened.file.Descriptor(), OwnerOnlyMode);
        return opened;
    }
    // A file this call created is regular; an existing one must be shown
    // to be, before a byte of it is read or written.
    struct stat status {};
    if (::fstat(opened.file.Descriptor(), &status) != 0) {
        opened.error = errno;
        (void)opened.file.Close();  // nothing was read or written through it
        return opened;
    }
    if (!S_ISREG(status.st_mode)) {
        opened.notRegular = true;
        (void)opened.file.Close();  // nothing was read or written through it
        return opened;
    }
    opened.status = {static_cast<std::uint64_t>(status.st_size),
                     static_cast<std::uint64_t>(status.st_nlink), status.st_uid, status.st_gid};
    return opened;
}

bool StoreFileLength(const FileHandle& file, std::uint64_t& length) {
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Descriptor(), &status) != 0)
        return false;
    length = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool FlushStoreFile(const FileHandle& file) {
    if (!file.IsOpen())
        return false;
    while (::fdatasync(file.Descriptor()) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

#endif  // not _WIN32
