// The store's file calls as they meet other handles' locks: the same on
// every system, over the transfers of platform/file_transfer.h.
#include "platform/store_file.h"

#include <errno.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/file_locks.h"
#include "platform/file_transfer.h"

namespace {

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
}  // namespace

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
    if (origin == SeekOrigin::FromEnd && !StoreFileLength(file, base))
        return false;
    const std::uint64_t target = base + distance;
    if (target > LargestPosition)
        return false;
    file.position = target;
    newPosition = static_cast<std::uint32_t>(target);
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
    if (!WriteAtPosition(file, static_cast<const unsigned char*>(buffer), count))
        return false;
    file.position += count;
    return true;
}
