#include "admin/admin_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Quoted(std::string_view path) { return "'" + std::string(path) + "'"; }

std::string Reason(std::string_view path, int error) {
    switch (error) {
        case ENOENT: return Quoted(path) + " does not exist";
        case ELOOP: return Quoted(path) + " is a symbolic link; give the file's own path";
        case EACCES:
        case EPERM:
            return Quoted(path) + " cannot be opened by this account; run as the account that owns it "
                                  "(runuser -u www-data -- marrowby-admin ...)";
        default: return Quoted(path) + " cannot be opened: " + std::strerror(error);
    }
}

}  // namespace

FileHandle OpenExistingFile(std::string_view path, FileAccess access, std::string& failure) {
    const int mode = access == FileAccess::Read ? O_RDONLY : O_RDWR;
    const std::string text(path);
    // O_NONBLOCK: a FIFO planted at the path must not hang the open; it is
    // refused as no regular file just below.
    FileHandle file(::open(text.c_str(), mode | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen()) {
        failure = Reason(path, errno);
        return file;
    }
    struct stat status {};
    if (::fstat(file.Descriptor(), &status) != 0 || !S_ISREG(status.st_mode)) {
        failure = Quoted(path) + " is not a regular file";
        file.Close();
        return file;
    }
    // Back to blocking transfers for the regular file it turned out to be.
    ::fcntl(file.Descriptor(), F_SETFL, ::fcntl(file.Descriptor(), F_GETFL) & ~O_NONBLOCK);
    return file;
}

bool NothingAt(std::string_view path) {
    struct stat status {};
    return ::lstat(std::string(path).c_str(), &status) != 0 && errno == ENOENT;
}

FileHandle CreateNewFile(std::string_view path, std::string& failure) {
    const std::string text(path);
    // O_EXCL with O_CREAT fails on any existing name, a dangling link too,
    // so nothing is ever written through a link planted at the path.
    FileHandle file(::open(text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.IsOpen()) {
        failure = errno == EEXIST ? Quoted(path) + " already exists; nothing is written over it"
                                  : Reason(path, errno);
    }
    return file;
}

std::string SiblingPath(std::string_view tablePath, std::string_view extension) {
    const std::size_t name = tablePath.find_last_of('/') + 1;  // npos + 1 is 0
    const std::size_t dot = tablePath.find_last_of('.');
    const std::size_t end = dot != std::string_view::npos && dot >= name ? dot : tablePath.size();
    return std::string(tablePath.substr(0, end)) + std::string(extension);
}
