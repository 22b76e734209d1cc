/*
 * Sets a file's length from the position kept in its handle.
 */
#include "platform/file_length.h"

#include <errno.h>
#include <unistd.h>

bool SetEndOfStoreFile(const FileHandle& file) {
    while (::ftruncate(file.Descriptor(), static_cast<off_t>(file.position)) != 0) {
        // An interrupted call is repeated; any other error returns false.
        if (errno != EINTR)
            return false;
    }
    return true;
}
