// The files the operator's tool opens beside the guestbook: never through
// a symbolic link, never anything but a regular file, and never created
// where a file already is.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "admin/admin_command.h"
#include "admin/table_target.h"
#include "platform/file_handle.h"

// The parts one after another. Messages are built with it rather than
// with chains of +, which GCC 12 misreads as overlapping copies (-Wrestrict).
std::string Joined(std::initializer_list<std::string_view> parts);

// TABLE opened once as OpenTargetFile opens it (admin/table_target.h), and
// not through the store: a check reads a table the store would refuse. Done
// with the file open, or why not.
ToolResult OpenTableFile(std::string_view tablePath, TableAccess access, FileHandle& file);

// For a command with no words of its own: refuses any (a usage error), then
// opens TABLE for reading as OpenTableFile does.
ToolResult OpenTableAlone(std::string_view verb, const AdminInvocation& invocation,
                          FileHandle& file);

// An existing regular file, opened for reading without following a link;
// on failure the handle is closed and failure says why, naming the path.
FileHandle OpenRegularFile(std::string_view path, std::string& failure);

// True when nothing at all (not even a dangling link) is at path.
bool NothingAt(std::string_view path);

// Creates path for writing, readable and writable by this account only,
// failing when anything is there already (a link included).
FileHandle CreateNewFile(std::string_view path, std::string& failure);

// Writes content to the new file path (made as CreateNewFile makes it,
// mode 0600 whatever the umask) and flushes it to disk. Otherwise why not,
// then's words after the failure; a file made but not written whole is
// removed again.
ToolResult WriteNewFile(std::string_view path, std::string_view content, std::string_view then);

// Where the held list's copy goes beside a copy of the table at path:
// named as the guestbook names the held list beside its table (path's
// extension, if it has one, replaced by .HLD), so that the two copies put
// back under the table's names are the table and its list.
std::string HeldCopyPath(std::string_view path);

// Flushes the directory that holds path to disk, so that a name just
// made or renamed there outlasts a crash. Why not otherwise.
ToolResult SyncDirectoryOf(std::string_view path);
