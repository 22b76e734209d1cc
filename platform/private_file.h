// A small file of the program's own beside the table (the change counts),
// opened the way no planted link or device can redirect: the stand-in for
// CreateFileA with OPEN_ALWAYS on a path that must name a plain file.
//
// What is emulated, and how:
//  - OPEN_ALWAYS: opened when it exists, created when it does not. The
//    creation is O_CREAT | O_EXCL, so a file this call makes is known to be
//    its own and given the owner-only mode explicitly (the umask may have
//    taken bits away); one that exists is opened as it is. Two runs racing
//    to create it both end up with the one file.
//  - Windows does not follow a symbolic link to a file it is asked to
//    create or open for data in this way, and refuses a device name. Here
//    O_NOFOLLOW refuses a link in the last place of the path, and fstat
//    after the open refuses anything that is not a regular file (a FIFO,
//    which O_NONBLOCK keeps the open itself from hanging on, a directory,
//    a device), so nothing at the other end is ever read or written.
//  - Both are OpenStoreFile's (platform/store_file.h), which the file is
//    then read and written through like the table.
#pragma once

#include <cstdint>

#include "platform/file_handle.h"

// An invalid handle when the file can be neither opened nor created, or
// when the path names a symbolic link or anything but a regular file. A file
// this call creates is given the length sizeWhenCreated at once (zero bytes,
// taking no disk space until they are written).
[[nodiscard]] FileHandle OpenOrCreatePrivateFile(const char* path, std::uint64_t sizeWhenCreated);
