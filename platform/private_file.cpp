#include "platform/private_file.h"

#include <errno.h>

#include "platform/file_length.h"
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
        // be set, and the file then grows as it is written.
        file.position = sizeWhenCreated;
        (void)SetEndOfStoreFile(file);
        file.position = 0;
        return file;
    }
    if (errno != EEXIST)
        return file;
    // Another run made it first.
    return OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::AtPosition);
}
