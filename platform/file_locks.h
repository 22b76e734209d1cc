// Byte-range locks with the semantics of Windows LockFile and UnlockFile.
//
// What the store relies on, and what POSIX gives instead:
//  - Windows locks belong to the handle. Classic fcntl (F_SETLK) locks
//    belong to the process, and closing ANY descriptor of the file drops all
//    of them, so two slots of one run could never exclude each other and an
//    unrelated close would silently unlock. Open file description locks
//    (F_OFD_SETLK) belong to one open() and are dropped when that open is
//    closed, which is the Windows model.
//  - Windows locks never wait. F_OFD_SETLK (not F_OFD_SETLKW) fails at once
//    with EAGAIN or EACCES when another description holds a byte.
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

#include <cstdint>

#include "platform/file_handle.h"

// Locks [offset, offset + length) for this handle; false at once when any
// byte is held by another handle, in this process or another.
bool LockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length);

bool UnlockFileRange(const FileHandle& file, std::uint32_t offset, std::uint32_t length);

// True when a handle other than this one holds a lock on any byte of
// [offset, offset + length), or when the system cannot say.
bool RangeLockedByOther(const FileHandle& file, std::uint64_t offset, std::uint64_t length);
