#include "platform/file_locks.h"

#include <fcntl.h>

namespace {

// An l_len of 0 would mean "to the end of the file and beyond" to fcntl, a
// range Windows has no way to ask for; a zero-length Windows lock is simply
// refused here.
struct flock DescribeRange(short type, std::uint64_t offset, std::uint64_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    range.l_pid = 0;  // must be 0 for open file description locks
    return range;
}

bool SetRange(const FileHandle& file, short type, std::uint32_t offset, std::uint32_t length) {
    if (!file.IsOpen() || length == 0) return false;
    struct flock range = DescribeRange(type, offset, length);
    return ::fcntl(file.Descriptor(), F_OFD_SETLK, &range) == 0;
}

}  // namespace

bool LockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, F_WRLCK, offset, length);
}

bool UnlockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, F_UNLCK, offset, length);
}

bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return false;
    // Asking with F_WRLCK reports any lock another description holds;
    // locks of this description never conflict with it and stay unseen,
    // as a Windows handle may read and write what it locked itself.
    struct flock range = DescribeRange(F_WRLCK, offset, length);
    if (::fcntl(file.Descriptor(), F_OFD_GETLK, &range) != 0) return true;
    return range.l_type != F_UNLCK;
}
