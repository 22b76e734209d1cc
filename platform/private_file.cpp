#include "platform/private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;
constexpr int OpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;

bool IsRegularFile(int descriptor) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

FileHandle OpenOrCreatePrivateFile(const char* path, std::uint64_t sizeWhenCreated) {
    if (path == nullptr || path[0] == '\0')
        return FileHandle{};
    // Nearly always there already: one call then.
    int descriptor = ::open(path, OpenFlags);
    if (descriptor < 0 && errno == ENOENT) {
        descriptor = ::open(path, OpenFlags | O_CREAT | O_EXCL, OwnerOnly);
        if (descriptor >= 0) {
            ::fchmod(descriptor, OwnerOnly);
            // A run that opens the file before this reads it as short,
            // which reads the same as zeros.
            ::ftruncate(descriptor, static_cast<off_t>(sizeWhenCreated));
        } else if (errno == EEXIST) {
            descriptor = ::open(path, OpenFlags);  // another run made it first
        }
    }
    FileHandle file(descriptor);
    if (file.IsOpen() && !IsRegularFile(file.Descriptor()))
        file.Close();
    return file;
}

bool ReadPrivateFile(const FileHandle& file, void* buffer, std::size_t count, std::uint64_t offset,
                     std::size_t& transferred) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    transferred = 0;
    while (transferred < count) {
        const ssize_t got = ::pread(file.Descriptor(), bytes + transferred, count - transferred,
                                    static_cast<off_t>(offset + transferred));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        transferred += static_cast<std::size_t>(got);
    }
    return true;
}

bool WritePrivateFile(const FileHandle& file, const void* buffer, std::size_t count,
                      std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t written = 0;
    while (written < count) {
        const ssize_t put = ::pwrite(file.Descriptor(), bytes + written, count - written,
                                     static_cast<off_t>(offset + written));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}
