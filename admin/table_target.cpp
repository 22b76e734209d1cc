#include "admin/table_target.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/path_reach.h"
#include "admin/record_walk.h"
#include "platform/file_handle.h"
#include "platform/store_file.h"
#include "store/dbase_header.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

ToolResult RefuseUnopenable(std::string_view tablePath, const struct stat& status,
                            TableAccess access, int error) {
    const std::string owner = AccountName(status.st_uid);
    std::string message = Quoted(tablePath) + " cannot be opened for " +
                          (access == TableAccess::Read ? "reading" : "reading and writing") +
                          " by " + AccountName(::geteuid()) + " (" + std::strerror(error) + ").";
    if (error == EACCES || error == EPERM) {
        message += "\nIt belongs to " + owner + "; run the tool as that account: runuser -u " +
                   owner + " -- marrowby-admin " + std::string(tablePath) + " ...";
    }
    return ToolResult::CouldNot(message);
}

// Why a file is not a table the guestbook would open, in the words the
// operator reads; empty for a guestbook table.
std::string ShapeProblem(TableShape shape) {
    switch (shape) {
        case TableShape::Guestbook:
            return "";
        case TableShape::NotDbase:
            return "is not a dBASE III table";
        case TableShape::OtherFields:
            return "is a dBASE III table, but not the guestbook's: its fields differ";
        case TableShape::CutShort:
            return "ends right after its field descriptors, as a first run killed while building "
                   "the table leaves it (marrowby-admin TABLE check tells more)";
        case TableShape::Unreadable:
            return std::string("cannot be read (") + std::strerror(errno) + ")";
    }
    return "";
}

// A link, a directory or anything else but a regular file at TABLE.
ToolResult RefuseNonFile(std::string_view tablePath, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        return ToolResult::CouldNot(Quoted(tablePath) +
                                    " is a symbolic link; give the path of the table itself");
    }
    if (S_ISDIR(status.st_mode)) {
        return ToolResult::CouldNot(Quoted(tablePath) +
                                    " is a directory, not the guestbook's .DBF file");
    }
    if (!S_ISREG(status.st_mode))
        return ToolResult::CouldNot(Quoted(tablePath) + " is not a regular file");
    return ToolResult::Done();
}

// What lstat shows of TABLE: an existing regular file, not a link. Done
// with its status, or why not.
ToolResult CheckTargetPath(std::string_view tablePath, struct stat& status) {
    const std::string path(tablePath);
    if (path.empty() || path.find('\0') != std::string::npos)
        return ToolResult::CouldNot("TABLE must be the path of the guestbook's .DBF file");
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return ToolResult::CouldNot(Quoted(tablePath) +
                                        " does not exist (the tool never creates a table; the "
                                        "guestbook creates it on its first run)");
        }
        if (errno == EACCES)
            return ToolResult::CouldNot(OutOfReachMessage(tablePath));
        return ToolResult::CouldNot(Quoted(tablePath) + ": " + std::strerror(errno));
    }
    return RefuseNonFile(tablePath, status);
}

// Opened without following a link swapped in since the look, and without
// waiting on a FIFO or device swapped in; either is refused.
RegularFileOpen OpenTargetOnce(std::string_view tablePath, TableAccess access) {
    const std::string path(tablePath);
    return OpenRegularFile(
        path.c_str(), FileCreation::OpenExisting,
        access == TableAccess::Read ? FileWriting::Never : FileWriting::AtPosition);
}

// The opened file must be what the look at its path showed: a regular file,
// and its only name, so that no other path reaches what the tool changes.
ToolResult IsOneRegularFile(std::string_view tablePath, const RegularFileOpen& opened) {
    if (opened.notRegular)
        return ToolResult::CouldNot(Quoted(tablePath) + " is not a regular file");
    if (opened.status.links != 1) {
        return ToolResult::CouldNot(Quoted(tablePath) + " has " +
                                    std::to_string(opened.status.links) +
                                    " names (hard links); give the table a single name first");
    }
    return ToolResult::Done();
}

}  // namespace

ToolResult CheckTableTarget(std::string_view tablePath, TableAccess access) {
    struct stat status {};
    if (ToolResult checked = CheckTargetPath(tablePath, status); !checked)
        return checked;
    const RegularFileOpen probe = OpenTargetOnce(tablePath, access);
    if (probe.error != 0)
        return RefuseUnopenable(tablePath, status, access, probe.error);
    return ToolResult::Done();
}

ToolResult PrepareTable(Table& table, std::string_view tablePath) {
    DefineTable(table, TableFiles::OfTable(tablePath));
    if (!table.files.NamesFiles()) {
        return ToolResult::CouldNot(Quoted(tablePath) +
                                    " is a longer path than the guestbook's files may have");
    }
    return ToolResult::Done();
}

ToolResult OpenTargetFile(std::string_view tablePath, TableAccess access, FileHandle& file) {
    struct stat status {};
    if (ToolResult checked = CheckTargetPath(tablePath, status); !checked)
        return checked;
    RegularFileOpen opened = OpenTargetOnce(tablePath, access);
    if (opened.error != 0)
        return RefuseUnopenable(tablePath, status, access, opened.error);
    // Refused, nothing was read or written through it.
    if (ToolResult single = IsOneRegularFile(tablePath, opened); !single)
        return single;
    file = std::move(opened.file);
    return ToolResult::Done();
}

// TABLE is opened once, and everything after works from that descriptor:
// whatever is put at the path meanwhile is never opened.
ToolResult OpenTargetTable(Table& table, std::string_view tablePath, TableAccess access) {
    FileHandle file;
    if (ToolResult opened = OpenTargetFile(tablePath, access, file); !opened)
        return opened;
    if (const std::string problem = ShapeProblem(InspectTableStart(file)); !problem.empty())
        return ToolResult::CouldNot(Quoted(tablePath) + " " + problem + "; nothing was changed");
    // The table is the file named, whatever the case of its extension.
    if (ToolResult prepared = PrepareTable(table, tablePath); !prepared)
        return prepared;
    const StoreResult opened = OpenTableFrom(table, std::move(file), ToolLockWait());
    if (!opened)
        return ToolResult::CouldNot(Quoted(tablePath) + ": " + std::string(opened.Failure()),
                                    opened);
    return ToolResult::Done();
}
