// The POSIX calls the operator's tool makes beyond the platform layer's own
// facilities, given their nearest Windows meaning so the tool builds and
// runs there. Only the Windows build of the tool sees this header (its
// sources are compiled with -include platform/posix_on_windows.h); the
// guestbook and echostats never do.
//
// What each stands for, and what does not carry over:
//  - open, read, write, close, stat and fstat are the C runtime's; every
//    descriptor is opened in binary mode (the tool links binmode.o), and
//    standard input, output and error are put into binary mode before main,
//    so no byte is changed on its way. O_CLOEXEC is _O_NOINHERIT; O_NOFOLLOW,
//    O_NOCTTY, O_NONBLOCK and O_DIRECTORY mean nothing there and are 0:
//    the C runtime's open follows a link, so the tool's own checks for a
//    link planted at a path hold on Linux only (the files the guestbook
//    opens go through the platform layer's open, which refuses them).
//  - lstat is stat: Windows' stat reports a link as what it leads to.
//  - renameat2 with RENAME_NOREPLACE is MoveFileExA, which never replaces
//    an existing name either; link is CreateHardLinkA.
//  - fsync and fdatasync are _commit (FlushFileBuffers); localtime_r is
//    localtime_s; pread reads at an offset with
//    ReadFile, leaving the descriptor's position alone; ftruncate is
//    _chsize_s.
//  - Accounts: Windows names them by SID, not by number. geteuid answers
//    1 (never root, so the tool never tries to hand a file to another
//    account), getpwuid the running account's name for it, st_uid is 0;
//    fchmod and fchown succeed and change nothing (a file the tool creates
//    through the platform layer already carries the owner-only DACL; one
//    made through open carries the folder's inherited rights).
#pragma once

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

// The type of the C runtime's st_uid and st_gid.
using uid_t = short;
using gid_t = short;

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_NOINHERIT
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef AT_FDCWD
#define AT_FDCWD (-100)
#endif
#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE 1u
#endif
#ifndef AT_EACCESS
#define AT_EACCESS 0x200
#endif
#ifndef W_OK
#define W_OK 2
#endif
#ifndef X_OK
#define X_OK 1
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) false
#endif
#ifndef F_GETFL
#define F_GETFL 3
#endif
#ifndef F_SETFL
#define F_SETFL 4
#endif

struct passwd {
    char* pw_name;
    uid_t pw_uid;
    gid_t pw_gid;
};

uid_t geteuid();
uid_t getuid();
passwd* getpwuid(uid_t uid);
int lstat(const char* path, struct stat* status);
int fchmod(int descriptor, unsigned int mode);
int fchown(int descriptor, uid_t owner, gid_t group);
int fsync(int descriptor);
int fdatasync(int descriptor);
// localtime_s under its POSIX name.
std::tm* localtime_r(const std::time_t* when, std::tm* parts);
int fcntl(int descriptor, int command, ...);
std::int64_t pread(int descriptor, void* buffer, std::size_t count, std::int64_t offset);
int ftruncate(int descriptor, std::int64_t length);
// MoveFileExA without MOVEFILE_REPLACE_EXISTING: never over an existing
// name, as RENAME_NOREPLACE; the directory descriptors must be AT_FDCWD.
int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
              unsigned int flags);
// Whether a directory may be written in: _access for W_OK (Windows has no
// search right, and its access check is the DACL's, which _access reads
// only as the read-only attribute).
int faccessat(int directory, const char* path, int mode, int flags);
// CreateHardLinkA.
int link(const char* from, const char* to);

#endif  // _WIN32
