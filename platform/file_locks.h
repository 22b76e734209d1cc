// Byte-range locks with the semantics of Windows LockFile and UnlockFile.
//
// What the store relies on, and what POSIX gives instead:
//  - Windows locks belong to the handle. Classic fcntl (F_SETLK) locks
//    belong to the process, and closing ANY descriptor of the file drops all
//    of them, so two slots of one run could never exclude each other and an
//    unrelated close would silently unlock. Open file description locks
//    (F_OFD_SETLK) belong to one open() and are dropped when that open is
//    closed, which is the Windows model.
//  - LockFile never waits: F_OFD_SETLK fails at once with EAGAIN or EACCES
//    when another description holds a byte. LockFileRange is that call.
//    The store does not stop there, though: a writer that meets another
//    run's lock waits its turn for a bounded time (LockFileRangeWaiting),
//    as a Windows program would with LockFileEx and LOCKFILE_EXCLUSIVE_LOCK
//    under a timeout. The wait is F_OFD_SETLKW, which sleeps in the kernel
//    until the range is free, cut off at the deadline by a timer signal.
//  - Windows locks are exclusive: F_WRLCK is used for every lock.
//  - Windows locks are mandatory: another handle's ReadFile or WriteFile of
//    a locked byte fails. POSIX locks are advisory, so platform/store_file
//    asks RangeLockedByOther before every write and read (for a walk
//    through records, once per stretch of them) and fails the call itself.
//    That check and the transfer are two steps; a lock taken between them
//    is missed. The store's writers lock before they write and its
//    readers take no locks, so the window only decides which of two
//    overlapping runs sees the other, never what ends up on disk.
//  - Windows refuses to lock a range the same handle already locked and to
//    unlock a range that is not locked exactly so. OFD locks merge and split
//    instead. The store locks disjoint ranges (the header and one record's
//    first byte) and unlocks exactly what it locked, so the difference never
//    shows.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/file_handle.h"

// How long the store waits in total for another run's lock before it gives
// up with its lock error. A run holds the header lock for one append (three
// flushes to disk) and a record lock for one record write; on this machine a
// signer queued behind 15 others waited 6 ms when idle and up to 1 s under
// heavy CPU and disk load. Three seconds is three times that worst queue,
// so a busy moment never turns into an error page, and still well inside
// any web server's CGI timeout, so a lock that is never released (a stuck
// program of another kind holding it) gives the visitor the store's message
// promptly instead of a hung page.
inline constexpr std::chrono::milliseconds StoreLockWait{3000};

// Locks [offset, offset + length) for this handle; false at once when any
// byte is held by another handle, in this process or another.
bool LockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length);

// Locks [offset, offset + length) for this handle, waiting while another
// handle holds any byte of it; false once the deadline has passed with the
// range still held, or at once on any other failure. Waiters are woken
// when the holder unlocks or closes, in no fixed order. A range that is
// free is taken with one system call and no timer, so the uncontended case
// costs what LockFileRange costs.
//
// The wait uses SIGALRM: for its duration a handler is installed without
// SA_RESTART and the signal unblocked (a web server may start its CGI
// programs with it blocked or ignored), and both are put back afterwards.
// The program has one thread and no other use for the signal.
bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset, std::uint32_t length,
                          std::chrono::steady_clock::time_point deadline);

bool UnlockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length);

// True when a handle other than this one holds a lock on any byte of
// [offset, offset + length), or when the system cannot say.
bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset, std::uint64_t length);
