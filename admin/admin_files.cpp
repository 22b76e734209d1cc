#include "admin/admin_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/path_reach.h"
#include "store/held_list.h"

namespace {

// O_NONBLOCK: a FIFO planted at the path must not hang the open; it is
// refused as no regular file right after.
FileHandle OpenNoFollow(std::string_view path, int mode, std::string& failure) {
    const std::string text(path);
    FileHandle file(::open(text.c_str(), mode | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) {
        failure = errno == ELOOP ? Quoted(path) + " is a symbolic link"
                                 : Quoted(path) + ": " + std::strerror(errno);
        return file;
    }
    struct stat status {};
    if (::fstat(file.Descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
        failure = Quoted(path) + " is not a regular file";
        (void)file.Close();  // nothing was read or written through it
        return file;
    }
    ::fcntl(file.Descriptor(), F_SETFL, ::fcntl(file.Descriptor(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

}  // namespace

std::string Joined(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

int OpenTableFile(std::string_view tablePath, TableAccess access, FileHandle& file) {
    return OpenTargetFile(tablePath, access, file);
}

int OpenTableAlone(std::string_view verb, const AdminInvocation& invocation, FileHandle& file) {
    ParsedArguments parsed;
    if (!ParseArguments(verb, invocation.arguments, {}, parsed))
        return ExitUsage;
    if (!parsed.words.empty()) {
        return ReportUsageError(verb, "takes no arguments, not " + Quoted(parsed.words[0]));
    }
    return OpenTableFile(invocation.tablePath, TableAccess::Read, file);
}

FileHandle OpenRegularFile(std::string_view path, std::string& failure) {
    return OpenNoFollow(path, O_RDONLY, failure);
}

bool NothingAt(std::string_view path) {
    struct stat status {};
    return ::lstat(std::string(path).c_str(), &status) != 0 && errno == ENOENT;
}

bool SyncDirectoryOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string_view::npos ? "."
                                  : slash == 0                    ? "/"
                                               : std::string(path.substr(0, slash));
    FileHandle opened(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (opened.IsOpen() && ::fsync(opened.Descriptor()) == 0)
        return true;
    ReportMessage(Quoted(path) + " is in place, but its directory could not be flushed to disk: " +
                  std::strerror(errno));
    return false;
}

FileHandle CreateNewFile(std::string_view path, std::string& failure) {
    const std::string text(path);
    // O_EXCL with O_CREAT fails on any existing name, a dangling link too,
    // so nothing is ever written through a link planted at the path.
    FileHandle file(
        ::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen()) {
        const int error = errno;
        if (error == EEXIST)
            failure = Quoted(path) + " already exists; nothing is written over it";
        else if (error == EACCES)
            failure = UnwritableDirectoryMessage(path);
        if (failure.empty())
            failure = Quoted(path) + " cannot be created: " + std::strerror(error);
    }
    return file;
}

bool WriteNewFile(std::string_view path, std::string_view content, std::string& failure) {
    FileHandle file = CreateNewFile(path, failure);
    if (!file.IsOpen())
        return false;
    std::string_view rest = content;
    bool written = ::fchmod(file.Descriptor(), 0600) == 0;
    while (written && !rest.empty()) {
        const ssize_t put = ::write(file.Descriptor(), rest.data(), rest.size());
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        if (written)
            rest.remove_prefix(static_cast<std::size_t>(put));
    }
    if (written && ::fsync(file.Descriptor()) == 0 && file.Close() && SyncDirectoryOf(path))
        return true;
    failure = Quoted(path) + " could not be written: " + std::strerror(errno);
    ::unlink(std::string(path).c_str());
    return false;
}

std::string HeldCopyPath(std::string_view path) {
    const std::size_t name = path.find_last_of("/\\") + 1;  // 0 when there is no directory
    if (const std::size_t dot = path.rfind('.'); dot != std::string_view::npos && dot >= name)
        path = path.substr(0, dot);
    return Joined({path, HeldListExtension});
}
