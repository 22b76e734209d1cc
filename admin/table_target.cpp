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

int RefuseUnopenable(std::string_view tablePath, const struct stat& status, TableAccess access,
                     int error) {
    const std::string owner = AccountName(status.st_uid);
    std::string message = Quoted(tablePath) + " cannot be opened for " +
                          (access == TableAccess::Read ? "reading" : "reading and writing") +
                          " by " + AccountName(::geteuid()) + " (" + std::strerror(error) + ").";
    if (error == EACCES || error == EPERM) {
        message += "\nIt belongs to " + owner + "; run the tool as that account: runuser -u " +
                   owner + " -- marrowby-admin " + std::string(tablePath) + " ...";
    }
    ReportMessage(message);
    return ExitCouldNot;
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
int RefuseNonFile(std::string_view tablePath, const struct stat& status) {
    if (S_ISLNK(status.st_mode)) {
        ReportMessage(Quoted(tablePath) + " is a symbolic link; give the path of the table itself");
        return ExitCouldNot;
    }
    if (S_ISDIR(status.st_mode)) {
        ReportMessage(Quoted(tablePath) + " is a directory, not the guestbook's .DBF file");
        return ExitCouldNot;
    }
    if (!S_ISREG(status.st_mode)) {
        ReportMessage(Quoted(tablePath) + " is not a regular file");
        return ExitCouldNot;
    }
    return ExitDone;
}

// What lstat shows of TABLE: an existing regular file, not a link. ExitDone
// with its status, or ExitCouldNot after the message.
int CheckTargetPath(std::string_view tablePath, struct stat& status) {
    const std::string path(tablePath);
    if (path.empty() || path.find('\0') != std::string::npos) {
        ReportMessage("TABLE must be the path of the guestbook's .DBF file");
        return ExitCouldNot;
    }
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            ReportMessage(Quoted(tablePath) +
                          " does not exist (the tool never creates a table; the guestbook "
                          "creates it on its first run)");
        } else if (errno == EACCES) {
            ReportMessage(OutOfReachMessage(tablePath));
        } else {
            ReportMessage(Quoted(tablePath) + ": " + std::strerror(errno));
        }
        return ExitCouldNot;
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
bool IsOneRegularFile(std::string_view tablePath, const RegularFileOpen& opened) {
    if (opened.notRegular) {
        ReportMessage(Quoted(tablePath) + " is not a regular file");
        return false;
    }
    if (opened.status.links != 1) {
        ReportMessage(Quoted(tablePath) + " has " + std::to_string(opened.status.links) +
                      " names (hard links); give the table a single name first");
        return false;
    }
    return true;
}

}  // namespace

int CheckTableTarget(std::string_view tablePath, TableAccess access) {
    struct stat status {};
    if (const int checked = CheckTargetPath(tablePath, status); checked != ExitDone)
        return checked;
    const RegularFileOpen probe = OpenTargetOnce(tablePath, access);
    if (probe.error != 0)
        return RefuseUnopenable(tablePath, status, access, probe.error);
    return ExitDone;
}

bool PrepareTable(Table& table, std::string_view tablePath) {
    DefineTable(table, TableFiles::OfTable(tablePath));
    if (!table.files.NamesFiles()) {
        ReportMessage(Quoted(tablePath) + " is a longer path than the guestbook's files may have");
        return false;
    }
    return true;
}

int OpenTargetFile(std::string_view tablePath, TableAccess access, FileHandle& file) {
    struct stat status {};
    if (const int checked = CheckTargetPath(tablePath, status); checked != ExitDone)
        return checked;
    RegularFileOpen opened = OpenTargetOnce(tablePath, access);
    if (opened.error != 0)
        return RefuseUnopenable(tablePath, status, access, opened.error);
    if (!IsOneRegularFile(tablePath, opened))
        return ExitCouldNot;  // nothing was read or written through it
    file = std::move(opened.file);
    return ExitDone;
}

// TABLE is opened once, and everything after works from that descriptor:
// whatever is put at the path meanwhile is never opened.
int OpenTargetTable(Table& table, std::string_view tablePath, TableAccess access) {
    FileHandle file;
    if (const int opened = OpenTargetFile(tablePath, access, file); opened != ExitDone)
        return opened;
    if (const std::string problem = ShapeProblem(InspectTableStart(file)); !problem.empty()) {
        ReportMessage(Quoted(tablePath) + " " + problem + "; nothing was changed");
        return ExitCouldNot;
    }
    // The table is the file named, whatever the case of its extension.
    if (!PrepareTable(table, tablePath))
        return ExitCouldNot;
    const StoreResult opened = OpenTableFrom(table, std::move(file), ToolLockWait());
    if (!opened) {
        ReportMessage(Quoted(tablePath) + ": " + std::string(opened.Failure()));
        return ExitCouldNot;
    }
    return ExitDone;
}
