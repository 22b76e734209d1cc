// The store's file calls: stand-ins for CreateFileA, SetFilePointer,
// ReadFile, WriteFile and FlushFileBuffers as the table store uses them.
//
// Windows semantics reproduced, and how:
//  - CreateFileA with FILE_SHARE_READ | FILE_SHARE_WRITE: any number of runs
//    may have the file open for reading and writing. POSIX never denies a
//    second open, so sharing needs nothing.
//  - Handles are not inherited: every descriptor is O_CLOEXEC. The program
//    starts nothing, and a descriptor that leaked into a child would keep
//    the table's locks alive for as long as the child lived.
//  - CREATE_NEW fails when the file exists (O_CREAT | O_EXCL, which is also
//    safe against a symbolic link planted at the path); OPEN_EXISTING fails
//    when it is missing (no O_CREAT).
//  - Unlike CreateFileA, the open never follows a symbolic link
//    (O_NOFOLLOW), and it takes nothing but a regular file (fstat after the
//    open): a link, FIFO, directory or device at the path fails the open
//    like a missing file, and whatever is at its other end is never read
//    or written. A link planted by the web server's account would
//    otherwise make a run under another account (a set-up run as root,
//    say) write wherever it points. O_NONBLOCK keeps a FIFO or device from
//    holding up the open until it is refused; on a regular file it changes
//    nothing. O_NOCTTY keeps a terminal from becoming the run's own.
//  - SetFilePointer with a zero high part: positions are 32-bit. A position
//    past 4 GiB - 1 is refused rather than wrapped, since the store's
//    counters and its remembered lock position are 32-bit, and a wrapped
//    offset would land on another record. The position lives in the handle
//    (platform/file_handle.h), as the Windows file pointer lives in the
//    handle's file object; moving it costs no system call, and reads and
//    writes transfer at it with pread and pwrite.
//  - ReadFile at or past the end of the file succeeds with fewer bytes (0
//    at the end); pread does the same, but may also return early on a
//    signal, so the transfer loops until done or at the end. Once a handle
//    has read more than a page of records takes, its reads inside the file
//    are copied from the file's pages through a read window
//    (platform/file_views.h) without a system call.
//  - ReadFile and WriteFile fail on bytes another handle has locked
//    (mandatory locks); see platform/file_locks.h for how that is checked.
//    A write, and a read by default, checks its own bytes every time. A
//    reader walking through records one after another instead takes a
//    shared lock over the LockCheckStretch bytes from its read, and keeps
//    it while its reads stay inside that stretch: no writer can start on a
//    record there while it is copied, so a walk never shows a record half
//    old and half new, at two lock calls per stretch instead of one check
//    per record. Readers never wait for each other; a writer waits for a
//    walk to move on or close, which it does within microseconds of its
//    last copy there. A walk that meets a writer's lock in the stretch does
//    not fail as ReadFile would: it waits for its own record, as a Windows
//    reader would retry its ReadFile until the writer's UnlockFile
//    (LockedBytes::AwaitInStretch).
//  - FlushFileBuffers forces the data to the disk: fdatasync, which also
//    writes the file length when it grew, as an append needs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_locks.h"

enum class FileCreation : std::uint8_t {
    CreateNew,     // CREATE_NEW
    OpenExisting,  // OPEN_EXISTING
};

enum class FileWriting : std::uint8_t {
    AtPosition,  // writes go where the file position is
    // No writes at all (GENERIC_READ alone, O_RDONLY): for a reader that
    // must work with read access to the file only.
    Never,
    // Every write lands at the end of the file, atomically with moving
    // there (O_APPEND): two runs logging at once cannot overwrite each
    // other's entry, as two positioned writes at the same old end would.
    AtEnd,
};

enum class SeekOrigin : std::uint8_t {
    FromStart,  // FILE_BEGIN
    FromEnd,    // FILE_END
};

// What fstat showed of a file an open took.
struct FileStatus {
    std::uint64_t length = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
};

// How an open of a regular file ended: open, or why not.
struct RegularFileOpen {
    FileHandle file;
    // Of the file opened; for one this open created, zeros (it is new,
    // empty, regular and this account's).
    FileStatus status;
    // The system's error when the open itself failed: ENOENT (missing),
    // EEXIST (something is there, for CreateNew), ELOOP (a symbolic link at
    // the path), EACCES ... ; 0 when it was open.
    int error = 0;
    // Something other than a regular file (a FIFO, a device) was at the
    // path: it was opened, shown to be no regular file and closed, nothing
    // read or written through it.
    bool notRegular = false;
};

// Every open of a file of the programs' own goes through here. The open
// never follows a symbolic link in the last place of the path and takes
// nothing but a regular file; a created file is readable and writable by
// the account running the program and nobody else (0600, whatever the
// umask).
[[nodiscard]] RegularFileOpen OpenRegularFile(const char* path, FileCreation creation,
                                              FileWriting writing);

// OpenRegularFile's handle alone: an invalid handle on failure (missing
// file, existing file for CreateNew, no permission, an empty path, anything
// but a regular file at the path), errno then saying why (EINVAL for a file
// that is not regular).
[[nodiscard]] FileHandle OpenStoreFile(const char* path, FileCreation creation,
                                       FileWriting writing);

// Opens an existing file as OpenStoreFile does and positions it at its end,
// as SetStoreFilePosition(0, FromEnd) would, with one system call fewer;
// positioned is false when the file is not open or its end lies past the
// largest position.
[[nodiscard]] FileHandle OpenStoreFileAtEnd(const char* path, FileWriting writing,
                                            bool& positioned);

// A name beside path that no other running process uses: path, this
// process's id and ".new" (marrowby.DBF.4711.new), for a file to be made
// whole before it is linked at path.
[[nodiscard]] std::string TemporarySibling(const char* path);

// Gives the file at from the second name to, failing when to exists
// already (link(2)): a file made whole under a name of its own appears at
// to complete or not at all, and of two runs that link at the same moment
// exactly one wins. exists tells a name taken by another from any other
// failure.
[[nodiscard]] bool LinkNewName(const char* from, const char* to, bool& exists);

// Removes the name path (a file's, never a directory's).
[[nodiscard]] bool RemoveName(const char* path);

// Forces the directory holding path to disk, so that a name just linked
// there survives a crash as the file's data does.
[[nodiscard]] bool FlushDirectoryOf(const char* path);

// True when something other than a regular file is at the path: a symbolic
// link (wherever it points), a directory, a FIFO, a device. Asked after an
// open failed, to tell a path that is taken from one that is free.
[[nodiscard]] bool PathHoldsNoRegularFile(const char* path);

inline constexpr std::uint32_t LockCheckStretch = 64u << 10;

// How a read meets bytes another handle has locked.
enum class LockedBytes : std::uint8_t {
    Refuse,  // as ReadFile does: the read fails
    // Copied under the shared lock the handle holds over the stretch ahead
    // (see above). When another handle holds an exclusive lock in that
    // stretch, the read waits, within the reader's LockWaitAllowance,
    // until its own bytes are free, then reads them under a shared lock of
    // its own held for just that read. Either way no write can start on
    // them while they are copied, so the read shows them whole, as they
    // were before a write or after it. Past the bound the read fails, as
    // ReadFile would. The handle must hold no exclusive lock in the
    // stretch (see ShareFileRangeWaiting).
    AwaitInStretch,
    Ignore,  // the bytes are read as they are (a reader that may do without)
};

[[nodiscard]] bool SetStoreFilePosition(FileHandle& file, std::uint32_t distance, SeekOrigin origin,
                                        std::uint32_t& newPosition);
// The file's length now.
[[nodiscard]] bool StoreFileLength(const FileHandle& file, std::uint64_t& length);
[[nodiscard]] bool GetStoreFilePosition(const FileHandle& file, std::uint32_t& position);

// Reads up to count bytes at the position and moves the position past
// them; transferred is less than count only at the end of the file. A read
// that waits for locked bytes waits within allowance, or within a bound of
// its own when none is given.
[[nodiscard]] bool ReadStoreFile(FileHandle& file, void* buffer, std::uint32_t count,
                                 std::uint32_t& transferred,
                                 LockedBytes locked = LockedBytes::Refuse,
                                 LockWaitAllowance* allowance = nullptr);

// Reads as ReadStoreFile does with LockedBytes::Ignore, but always with
// pread, never through a read window: for a read of many records at once
// under a lock the reader holds itself. Such a read copies its bytes in any
// case, and a window would only add the page faults of mapping them (and
// the unmapping) to the copy.
[[nodiscard]] bool ReadStoreFileDirect(FileHandle& file, void* buffer, std::uint32_t count,
                                       std::uint32_t& transferred);

// Lets go of the shared lock a walk through records holds over its
// stretch; the store does so before this handle takes any exclusive lock,
// which would otherwise turn part of the shared one into it, or wait for
// another walk that waits for this one.
[[nodiscard]] bool ReleaseReadStretch(FileHandle& file);

// Takes the walk's shared lock over [offset, offset + length) in place of
// the stretch it held, waiting within allowance while another handle holds
// an exclusive lock on any byte of it (the allowance is drawn on only
// then): for a walk that copies many records under one lock (the search),
// in reads of its own (ReadStoreFileDirect) that then need no lock call,
// while its reads of one record inside it (LockedBytes::AwaitInStretch)
// find it held.
[[nodiscard]] bool HoldReadStretch(FileHandle& file, std::uint64_t offset, std::uint64_t length,
                                   LockWaitAllowance& allowance);
// Whether the walk's shared lock covers [offset, offset + length).
[[nodiscard]] bool HoldsReadStretch(const FileHandle& file, std::uint64_t offset,
                                    std::uint64_t length);

// Whether a write asks first about other handles' locks on its bytes.
enum class WrittenBytes : std::uint8_t {
    Check,  // as WriteFile does: the write fails on bytes another handle locked
    // The bytes lie inside an exclusive lock this handle holds, which no
    // other handle's lock can overlap: there is nothing to ask.
    LockedByThisHandle,
};

// Writes all count bytes at the position (or at the end, for AtEnd files)
// and moves the position past them.
[[nodiscard]] bool WriteStoreFile(FileHandle& file, const void* buffer, std::uint32_t count,
                                  WrittenBytes written = WrittenBytes::Check);

[[nodiscard]] bool FlushStoreFile(const FileHandle& file);
