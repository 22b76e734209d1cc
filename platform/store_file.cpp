#include "platform/store_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

#include "platform/file_locks.h"

namespace {

constexpr std::uint64_t LargestPosition = 0xFFFFFFFFu;

bool CurrentOffset(const FileHandle& file, std::uint64_t& offset) {
    const off_t at = ::lseek(file.Descriptor(), 0, SEEK_CUR);
    if (at < 0) return false;
    offset = static_cast<std::uint64_t>(at);
    return true;
}

}  // namespace

unsigned FileModeFor(const SecurityAttributes&) { return S_IRUSR | S_IWUSR; }

FileHandle OpenStoreFile(const char* path, FileCreation creation, FileWriting writing,
                         const SecurityAttributes& security) {
    if (path == nullptr || path[0] == '\0') return FileHandle{};
    int flags = O_RDWR | O_CLOEXEC;
    if (creation == FileCreation::CreateNew) flags |= O_CREAT | O_EXCL;
    if (writing == FileWriting::AtEnd) flags |= O_APPEND;
    const mode_t mode = static_cast<mode_t>(FileModeFor(security));
    FileHandle file(::open(path, flags, mode));
    if (!file.IsOpen()) return file;
    // The umask may have taken bits away from the mode; put them back on
    // the file this call made, and only on it.
    if (creation == FileCreation::CreateNew) ::fchmod(file.Descriptor(), mode);
    return file;
}

bool SetStoreFilePosition(const FileHandle& file, std::uint32_t distance, SeekOrigin origin,
                          std::uint32_t& newPosition) {
    if (!file.IsOpen()) return false;
    std::uint64_t base = 0;
    if (origin == SeekOrigin::FromEnd) {
        struct stat status {};
        if (::fstat(file.Descriptor(), &status) != 0) return false;
        base = static_cast<std::uint64_t>(status.st_size);
    }
    const std::uint64_t target = base + distance;
    if (target > LargestPosition) return false;
    if (::lseek(file.Descriptor(), static_cast<off_t>(target), SEEK_SET) < 0) return false;
    newPosition = static_cast<std::uint32_t>(target);
    return true;
}

bool GetStoreFilePosition(const FileHandle& file, std::uint32_t& position) {
    std::uint64_t offset = 0;
    if (!file.IsOpen() || !CurrentOffset(file, offset) || offset > LargestPosition) return false;
    position = static_cast<std::uint32_t>(offset);
    return true;
}

bool ReadStoreFile(const FileHandle& file, void* buffer, std::uint32_t count,
                   std::uint32_t& transferred) {
    transferred = 0;
    std::uint64_t offset = 0;
    if (!file.IsOpen() || !CurrentOffset(file, offset)) return false;
    if (RangeLockedByOther(file, offset, count)) return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (transferred < count) {
        const ssize_t got = ::read(file.Descriptor(), bytes + transferred, count - transferred);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) break;  // the end of the file: a short read, not an error
        transferred += static_cast<std::uint32_t>(got);
    }
    return true;
}

bool WriteStoreFile(const FileHandle& file, const void* buffer, std::uint32_t count) {
    std::uint64_t offset = 0;
    if (!file.IsOpen() || !CurrentOffset(file, offset)) return false;
    // An AtEnd file writes at its end whatever the position says; the error
    // log is the only such file and nobody locks it, so checking at the
    // position is enough.
    if (RangeLockedByOther(file, offset, count)) return false;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::uint32_t written = 0;
    while (written < count) {
        const ssize_t put = ::write(file.Descriptor(), bytes + written, count - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;  // a full disk shows as a short write, then ENOSPC
        written += static_cast<std::uint32_t>(put);
    }
    return true;
}

bool FlushStoreFile(const FileHandle& file) {
    if (!file.IsOpen()) return false;
    while (::fdatasync(file.Descriptor()) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}
