// The files the operator's tool opens beside the guestbook: never through
// a symbolic link, never anything but a regular file, and never created
// where a file already is.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_handle.h"

enum class FileAccess : unsigned char { Read, ReadWrite };

// Opens an existing regular file; on failure the handle is closed and
// failure says why, in the operator's words, naming the path.
FileHandle OpenExistingFile(std::string_view path, FileAccess access, std::string& failure);

// True when nothing at all (not even a dangling link) is at path.
bool NothingAt(std::string_view path);

// Creates path for writing, readable and writable by this account only,
// failing when anything is there already (a link included).
FileHandle CreateNewFile(std::string_view path, std::string& failure);

// The file of the same name beside the table with another extension, as
// the guestbook names its error log: marrowby.DBF -> marrowby.ERR.
std::string SiblingPath(std::string_view tablePath, std::string_view extension);
