#include "platform/private_file.h"

#include <errno.h>
#include <unistd.h>

#include "platform/store_file.h"

FileHandle OpenOrCreatePrivateFile(const char* path, std::uint64_t sizeWhenCreated) {
    // Nearly always there already: one open then.
    FileHandle file = OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::AtPosition);
    if (file.IsOpen() || errno != ENOENT)
        return file;
    file = OpenStoreFile(path, FileCreation::CreateNew, FileWriting::AtPosition);
    if (file.IsOpen()) {
        // A run that opens the file before this reads it as short, which
        // reads the same as zeros; so does every run when the length cannot
        // be set, and the file then grows as it is written. (A cast to void
        // would not quiet GCC's unused-result warning of a fortified build.)
        [[maybe_unused]] const int lengthened =
            ::ftruncate(file.Descriptor(), static_cast<off_t>(sizeWhenCreated));
        return file;
    }
    if (errno != EEXIST)
        return file;
    // Another run made it first.
    return OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::AtPosition);
}
