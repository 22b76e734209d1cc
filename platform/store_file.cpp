#include "platform/store_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_locks.h"

namespace {

constexpr std::uint64_t LargestPosition = 0xFFFFFFFFu;

// The lock check of a read that holds no shared lock (see the header).
bool ReadableByThisHandle(const FileHandle& file, std::uint64_t offset, std::uint32_t count,
                          LockedBytes locked) {
    if (locked == LockedBytes::Ignore || count == 0)
        return true;
    if (!RangeLockedByOther(file, offset, count))
        return true;
    errno = EAGAIN;  // as a lock of another's that refuses the bytes says
    return false;
}

// How a read in a walk finds its bytes: under the shared lock the handle
// holds over the stretch they lie in, or the stretch from here taken now;
// Contended when another handle holds an exclusive lock in that stretch.
enum class StretchHold : std::uint8_t { Held, Contended, Failed };

StretchHold HoldStretchFor(FileHandle& file, std::uint64_t offset, std::uint32_t count) {
    if (HoldsReadStretch(file, offset, count))
        return StretchHold::Held;
    if (!ReleaseReadStretch(file))
        return StretchHold::Failed;
    const std::uint64_t stretch = std::max(count, LockCheckStretch);
    if (!ShareFileRange(file, offset, stretch))
        return StretchHold::Contended;
    file.sharedFrom = offset;
    file.sharedTo = offset + stretch;
    return StretchHold::Held;
}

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

// The bytes at the position, through a read window when the handle has one
// over them, else with pread.
bool Transfer(FileHandle& file, void* buffer, std::uint32_t count, std::uint32_t& transferred) {
    switch (file.views.Read(file.Descriptor(), file.position, buffer, count)) {
        case ViewRead::Copied:
            transferred = count;
            return true;
        case ViewRead::NotInView:
            return ReadAtPosition(file, static_cast<unsigned char*>(buffer), count, transferred);
    }
    return false;
}

// A read that met another handle's lock on its bytes: it waits for them
// and copies them under a shared lock, dropped at once. The writer's lock
// comes off only after its write and flush, and no new one can be taken
// while the shared lock is held, so the copy never catches a write half
// done.
bool TransferOnceUnlocked(FileHandle& file, void* buffer, std::uint32_t count,
                          std::uint32_t& transferred, LockWaitAllowance& allowance) {
    if (!ShareFileRangeWaiting(file, file.position, count, allowance.Deadline()))
        return false;
    const bool read = Transfer(file, buffer, count, transferred);
    // A shared lock that stays would hold up every writer of these bytes
    // until the handle closes: the read fails as a lock error would.
    return UnshareFileRange(file, file.position, count) && read;
}

ssize_t WriteSome(const FileHandle& file, const unsigned char* bytes, std::uint32_t count,
                  std::uint64_t offset) {
    if (file.WritesAtEnd())
        return ::write(file.Descriptor(), bytes, count);
    return ::pwrite(file.Descriptor(), bytes, count, static_cast<off_t>(offset));
}

}  // namespace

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

FileHandle OpenStoreFile(const char* path, FileCreation creation, FileWriting writing) {
    RegularFileOpen opened = OpenRegularFile(path, creation, writing);
    if (!opened.file.IsOpen())
        errno = opened.notRegular ? EINVAL : opened.error;
    return std::move(opened.file);
}

// The status that shows the file regular also gives its length.
FileHandle OpenStoreFileAtEnd(const char* path, FileWriting writing, bool& positioned) {
    RegularFileOpen opened = OpenRegularFile(path, FileCreation::OpenExisting, writing);
    positioned = opened.file.IsOpen() && opened.status.length <= LargestPosition;
    if (positioned)
        opened.file.position = opened.status.length;
    if (!opened.file.IsOpen())
        errno = opened.notRegular ? EINVAL : opened.error;
    return std::move(opened.file);
}

bool SetStoreFilePosition(FileHandle& file, std::uint32_t distance, SeekOrigin origin,
                          std::uint32_t& newPosition) {
    if (!file.IsOpen())
        return false;
    std::uint64_t base = 0;
    if (origin == SeekOrigin::FromEnd) {
        struct stat status {};
        if (::fstat(file.Descriptor(), &status) != 0)
            return false;
        base = static_cast<std::uint64_t>(status.st_size);
    }
    const std::uint64_t target = base + distance;
    if (target > LargestPosition)
        return false;
    file.position = target;
    newPosition = static_cast<std::uint32_t>(target);
    return true;
}

bool StoreFileLength(const FileHandle& file, std::uint64_t& length) {
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Descriptor(), &status) != 0)
        return false;
    length = static_cast<std::uint64_t>(status.st_size);
    return true;
}

bool GetStoreFilePosition(const FileHandle& file, std::uint32_t& position) {
    if (!file.IsOpen() || file.position > LargestPosition)
        return false;
    position = static_cast<std::uint32_t>(file.position);
    return true;
}

bool ReleaseReadStretch(FileHandle& file) {
    if (file.sharedTo == file.sharedFrom)
        return true;
    const bool released = UnshareFileRange(file, file.sharedFrom, file.sharedTo - file.sharedFrom);
    file.sharedFrom = file.sharedTo = 0;
    return released;
}

bool HoldReadStretch(FileHandle& file, std::uint64_t offset, std::uint64_t length,
                     LockWaitAllowance& allowance) {
    if (!ReleaseReadStretch(file))
        return false;
    if (!ShareFileRange(file, offset, length) &&
        !ShareFileRangeWaiting(file, offset, length, allowance.Deadline())) {
        return false;
    }
    file.sharedFrom = offset;
    file.sharedTo = offset + length;
    return true;
}

bool HoldsReadStretch(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    return offset >= file.sharedFrom && offset + length <= file.sharedTo;
}

bool ReadStoreFile(FileHandle& file, void* buffer, std::uint32_t count, std::uint32_t& transferred,
                   LockedBytes locked, LockWaitAllowance* allowance) {
    transferred = 0;
    if (!file.IsOpen())
        return false;
    bool read = false;
    if (locked == LockedBytes::AwaitInStretch && count > 0) {
        switch (HoldStretchFor(file, file.position, count)) {
            case StretchHold::Held:
                read = Transfer(file, buffer, count, transferred);
                break;
            case StretchHold::Contended: {
                LockWaitAllowance ownBound;
                read = TransferOnceUnlocked(file, buffer, count, transferred,
                                            allowance != nullptr ? *allowance : ownBound);
                break;
            }
            case StretchHold::Failed:
                break;
        }
    } else if (ReadableByThisHandle(file, file.position, count, locked)) {
        read = Transfer(file, buffer, count, transferred);
    }
    if (!read)
        return false;
    file.position += transferred;
    return true;
}

bool ReadStoreFileDirect(FileHandle& file, void* buffer, std::uint32_t count,
                         std::uint32_t& transferred) {
    transferred = 0;
    if (!file.IsOpen() ||
        !ReadAtPosition(file, static_cast<unsigned char*>(buffer), count, transferred)) {
        return false;
    }
    file.position += transferred;
    return true;
}

bool WriteStoreFile(FileHandle& file, const void* buffer, std::uint32_t count,
                    WrittenBytes checked) {
    if (!file.IsOpen())
        return false;
    // An AtEnd file writes at its end whatever the position says; the error
    // log is the only such file and nobody locks it, so checking at the
    // position is enough.
    if (checked == WrittenBytes::Check && RangeLockedByOther(file, file.position, count)) {
        errno = EAGAIN;  // as a lock of another's that refuses the bytes says
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(buffer);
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
    file.position += written;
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
