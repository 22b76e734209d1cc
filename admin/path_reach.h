// Saying why a path the operator named cannot be reached, and by whom.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

// The account's name, or its number when no name is known.
std::string AccountName(uid_t uid);

// The message for a path this account may not even look at: the
// directory on the way that is closed to it, whose it is, and what to do.
std::string OutOfReachMessage(std::string_view path);

// The message for a new file at path that this account may not create
// because of its directory: the directory closed to it on the way, or the
// directory that would hold the file, whose it is, its mode, and what to do.
// Empty when neither is the cause.
std::string UnwritableDirectoryMessage(std::string_view path);
