/*
 * Builds the sentences that tell an operator why a path is refused, judged for the effective
 * account of the running process. ClosedDirectory probes the path one name at a time, and both
 * message functions begin with its answer; the one for a new file goes on to the parent directory
 * only when the way there is open. Nothing is kept between calls, so a message reflects the
 * permissions found while it is built.
 */
#include "admin/path_reach.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "admin/arguments.h"

namespace {

// Only EACCES counts: a missing name or another failure is no closed directory. lstat looks at a
// link that is the last name instead of following it.
bool ClosedToMe(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) != 0 && errno == EACCES;
}

// The first directory on the way to path that this account may not search:
// the one whose entry the system refuses to look at. Empty when none is.
std::string ClosedDirectory(const std::string& path) {
    const std::size_t firstSlash = path.find('/');
    // A relative path's first name is looked up in the working directory, so a refusal there
    // blames ".".
    if (firstSlash != 0 && ClosedToMe(path.substr(0, firstSlash)))
        return ".";
    for (std::size_t slash = firstSlash; slash != std::string::npos;) {
        const std::size_t next = path.find('/', slash + 1);
        const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
        // For "/srv/data/a.dbf" the probes are "/srv", "/srv/data" and the whole path, blaming
        // "/", "/srv" and "/srv/data" in turn. A doubled slash adds no name and is skipped.
        if (next != slash + 1 && ClosedToMe(path.substr(0, next)))
            return directory;
        slash = next;
    }
    return {};
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The mask drops the file type bits: 040755 becomes "0755".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

}  // namespace

std::string AccountName(uid_t uid) {
    // getpwuid's answer lives in static storage: copied at once.
    const passwd* account = ::getpwuid(uid);
    if (account != nullptr && account->pw_name != nullptr)
        return account->pw_name;
    return std::to_string(uid);
}

std::string OutOfReachMessage(std::string_view path) {
    const std::string me = AccountName(::geteuid());
    const std::string directory = ClosedDirectory(std::string(path));
    struct stat status {};
    // A closed directory can still be asked for its owner and mode, since stat needs search
    // permission only on the directories before it.
    if (directory.empty() || ::stat(directory.c_str(), &status) != 0) {
        return Quoted(path) + " cannot be looked at by " + me +
               " (Permission denied): the system refuses it, though no directory on the way "
               "is closed to " +
               me;
    }
    const std::string owner = AccountName(status.st_uid);
    return Quoted(path) + " cannot be looked at by " + me + ": the directory " + Quoted(directory) +
           " on the way is closed to " + me + " (it is " + owner + "'s, mode " +
           ModeText(status.st_mode) + "). Run the tool as an account that may enter it (" + owner +
           " may), or open " + Quoted(directory) + " to " + me;
}

std::string UnwritableDirectoryMessage(std::string_view path) {
    if (!ClosedDirectory(std::string(path)).empty())
        return OutOfReachMessage(path);
    const std::size_t slash = path.rfind('/');
    // "a.dbf" gives ".", "/a.dbf" gives "/", and "/srv/a.dbf" gives "/srv".
    const std::string directory = slash == std::string_view::npos ? "."
                                  : slash == 0                    ? "/"
                                               : std::string(path.substr(0, slash));
    struct stat status {};
    // AT_EACCESS tests the effective ids, the same account the message names; creating a file
    // takes both write and search permission on the directory.
    if (::stat(directory.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0)
        return "";
    const std::string me = AccountName(::geteuid());
    const std::string owner = AccountName(status.st_uid);
    return Quoted(path) + " cannot be created by " + me + ": the directory " + Quoted(directory) +
           " is closed to " + me + " for writing (it is " + owner + "'s, mode " +
           ModeText(status.st_mode) + "). Give a path in a directory " + me +
           " may write, or run the tool as an account that may write in " + Quoted(directory) +
           " (" + owner + " may)";
}
