// The Windows side of platform/file_locks.h: LockFileEx and UnlockFileEx.
//
// What Windows gives, and where it differs from the Linux side:
//  - LockFileEx locks belong to the handle, as the Linux side's open file
//    description locks do, and CloseHandle releases them.
//  - LOCKFILE_FAIL_IMMEDIATELY makes a lock attempt fail at once with
//    ERROR_LOCK_VIOLATION when another handle holds any byte of the range:
//    that is LockFileRange. Without LOCKFILE_EXCLUSIVE_LOCK the lock is
//    shared (ShareFileRange).
//  - A bounded wait: a blocking LockFileEx has no time limit, and under
//    Wine it does not wait at all for a lock a Linux process holds (Wine
//    takes a POSIX lock for every LockFileEx and reports the conflict when
//    that fails). So a wait is repeated attempts that fail at once, with a
//    pause between them that grows from 1 ms to 16 ms, until the range is
//    taken or the deadline has passed. A free range costs one call, as on
//    Linux.
//  - Windows asks nobody whether a range is locked. RangeLockedByOther
//    tries a shared lock of the range and lets go of it again: it fails on
//    any exclusive lock of another handle, which is what a write of the
//    store must not meet (a run's own exclusive locks are never asked
//    about: writes under them are WrittenBytes::LockedByThisHandle). A
//    shared lock of another handle is not seen; Windows itself refuses a
//    WriteFile on such bytes, so on Windows the write fails as on Linux.
//  - UnlockFileEx must name a range exactly as it was locked; the store
//    unlocks exactly what it locked (platform/file_locks.h).
//  - A shared lock keeps even its own handle from writing the bytes; the
//    store lets go of a walk's shared lock before it writes.
//
// Under Wine each LockFileEx becomes a POSIX record lock (F_SETLK) that
// wineserver takes on its own descriptor of the file. Those are classic
// locks, not open file description ones, but Linux makes the two kinds
// conflict with each other, so a Linux run's lock and a Wine run's lock
// exclude each other as two runs of one build do (tests/wine/).
#ifdef _WIN32

#include <errno.h>

#include <algorithm>

#include "platform/file_locks.h"
#include "platform/windows_handle.h"

namespace {

bool HeldByAnother();

// A failure leaves errno as the POSIX side's does: EAGAIN for bytes
// another handle holds, EIO for any other.
bool SetRange(const FileHandle& file, DWORD flags, std::uint64_t offset, std::uint64_t length) {
    if (!file.IsOpen() || length == 0)
        return false;
    OVERLAPPED at = AtOffset(offset);
    if (::LockFileEx(NativeHandleOf(file), flags | LOCKFILE_FAIL_IMMEDIATELY, 0,
                     static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32),
                     &at) != 0)
        return true;
    errno = HeldByAnother() ? EAGAIN : EIO;
    return false;
}

bool ClearRange(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    if (!file.IsOpen() || length == 0)
        return false;
    OVERLAPPED at = AtOffset(offset);
    return ::UnlockFileEx(NativeHandleOf(file), 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                          static_cast<DWORD>(length >> 32), &at) != 0;
}

bool HeldByAnother() {
    const DWORD error = ::GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
}

template <class DeadlineOf>
bool WaitForRange(const FileHandle& file, DWORD flags, std::uint64_t offset, std::uint64_t length,
                  DeadlineOf deadlineOf) {
    if (SetRange(file, flags, offset, length))
        return true;
    if (!HeldByAnother())
        return false;
    const auto deadline = deadlineOf();
    DWORD pause = 1;
    while (std::chrono::steady_clock::now() < deadline) {
        ::Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 16);
        if (SetRange(file, flags, offset, length))
            return true;
        if (!HeldByAnother())
            return false;
    }
    errno = EAGAIN;  // still held by another at the deadline
    return false;
}

}  // namespace

bool LockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return SetRange(file, LOCKFILE_EXCLUSIVE_LOCK, offset, length);
}

bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset, std::uint32_t length,
                          std::chrono::steady_clock::time_point deadline) {
    return WaitForRange(file, LOCKFILE_EXCLUSIVE_LOCK, offset, length,
                        [deadline] { return deadline; });
}

bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset, std::uint32_t length,
                          LockWaitAllowance& allowance) {
    return WaitForRange(file, LOCKFILE_EXCLUSIVE_LOCK, offset, length,
                        [&allowance] { return allowance.Deadline(); });
}

bool ShareFileRangeWaiting(const FileHandle& file, std::uint64_t offset, std::uint64_t length,
                           std::chrono::steady_clock::time_point deadline) {
    return WaitForRange(file, 0, offset, length, [deadline] { return deadline; });
}

bool ShareFileRange(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    return SetRange(file, 0, offset, length);
}

bool UnlockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length) {
    return ClearRange(file, offset, length);
}

bool UnshareFileRange(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    return ClearRange(file, offset, length);
}

bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    if (length == 0)
        return false;
    if (!SetRange(file, 0, offset, length))
        return true;
    (void)ClearRange(file, offset, length);
    return false;
}

#endif  // _WIN32
