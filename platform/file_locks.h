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
//    the blocking LockFileEx (without LOCKFILE_FAIL_IMMEDIATELY) given a
//    time limit. The wait is F_OFD_SETLKW, which sleeps in the kernel until
//    the range is free, cut off at the deadline by a timer signal.
//  - LockFile's locks are exclusive: F_WRLCK is used for every lock a
//    writer takes. The shared lock (F_RDLCK) is a reader's: a walk through
//    records holds one over the stretch it is copying from, so no writer
//    can start on a record while it is copied.
//  - Windows locks are mandatory: another handle's ReadFile or WriteFile of
//    a locked byte fails. POSIX locks are advisory, so platform/store_file
//    asks RangeLockedByOther before every write and every read that does
//    not hold a shared lock over its bytes, and fails the call itself, or,
//    for a record read, waits for the lock instead (see there). That check
//    and the transfer are two steps; a lock taken between them is missed.
//    The store's writers lock before they write, each record in one write,
//    and a walk through records reads under its shared lock, so the window
//    only decides which of two overlapping runs sees the other, never what
//    ends up on disk or what a page shows.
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
// up with its lock error. A run holds the header lock for one append (two
// flushes to disk) and a record lock for one record write; a signer queued
// behind 15 others waits milliseconds on an idle server and up to about a
// second under heavy CPU and disk load (bench/README.md, docs/cluster.md).
// Three seconds is three times that worst queue,
// so a busy moment never turns into an error page, and still well inside
// any web server's CGI timeout, so a lock that is never released (a stuck
// program of another kind holding it) gives the visitor the store's message
// promptly instead of a hung page.
inline constexpr std::chrono::milliseconds StoreLockWait{3000};

// What a run may still wait for other handles' locks: StoreLockWait in
// all, counted from the first wait it needs, so that every later wait ends
// at the same deadline. A run that meets locks held past the bound more
// than once (the change counts' and then the table's, or a read and then
// the write) gives up within the bound all the same. Renew starts a new
// allowance, for a new request.
class LockWaitAllowance {
  public:
    std::chrono::steady_clock::time_point Deadline() {
        if (!started_) {
            deadline_ = std::chrono::steady_clock::now() + StoreLockWait;
            started_ = true;
        }
        return deadline_;
    }
    void Renew() { started_ = false; }

  private:
    std::chrono::steady_clock::time_point deadline_{};
    bool started_ = false;
};

// Locks [offset, offset + length) for this handle; false at once when any
// byte is held by another handle, in this process or another.
[[nodiscard]] bool LockFileRange(const FileHandle& file, std::uint32_t offset,
                                 std::uint32_t length);

// Locks [offset, offset + length) for this handle, waiting while another
// handle holds any byte of it; false once the deadline has passed with the
// range still held, or at once on any other failure. Waiters are woken
// when the holder unlocks or closes, in no fixed order. A range that is
// free is taken with one system call and no timer, so the uncontended case
// costs what LockFileRange costs.
//
// The deadline is read against steady_clock once, when the wait starts;
// the time left is then waited in time that really passes, whatever the
// process's clocks are made to say meanwhile.
//
// The wait uses SIGALRM: for its duration a handler is installed without
// SA_RESTART and the signal unblocked (a web server may start its CGI
// programs with it blocked or ignored), and both are put back afterwards.
// The program has one thread and no other use for the signal.
[[nodiscard]] bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset,
                                        std::uint32_t length,
                                        std::chrono::steady_clock::time_point deadline);

// The same within a run's allowance, whose clock starts only when the range
// is found held: a free range costs one system call and starts nothing.
[[nodiscard]] bool LockFileRangeWaiting(const FileHandle& file, std::uint32_t offset,
                                        std::uint32_t length, LockWaitAllowance& allowance);

[[nodiscard]] bool UnlockFileRange(const FileHandle& file, std::uint32_t offset,
                                   std::uint32_t length);

// A shared lock, which LockFile has no counterpart of: a reader's, taken by
// a walk through records over the stretch it is copying, or for the moment
// of one read that met a writer's lock. ShareFileRangeWaiting waits, as
// LockFileRangeWaiting does, while another handle holds an exclusive lock
// on any byte of the range; ShareFileRange fails at once instead. While it
// is held no other handle can take an exclusive lock on those bytes. Shared
// locks do not exclude each other. The range must hold no exclusive lock of
// this same handle: taking the shared lock would turn that one into it,
// and UnshareFileRange would then drop it.
[[nodiscard]] bool ShareFileRange(const FileHandle& file, std::uint64_t offset,
                                  std::uint64_t length);
[[nodiscard]] bool ShareFileRangeWaiting(const FileHandle& file, std::uint64_t offset,
                                         std::uint64_t length,
                                         std::chrono::steady_clock::time_point deadline);
[[nodiscard]] bool UnshareFileRange(const FileHandle& file, std::uint64_t offset,
                                    std::uint64_t length);

// True when a handle other than this one holds a lock on any byte of
// [offset, offset + length), or when the system cannot say.
[[nodiscard]] bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset,
                                      std::uint64_t length);
