#include "platform/file_length.h"

// The Linux side; platform/file_length_windows.cpp is the Windows one.
#ifndef _WIN32

#include <errno.h>
#include <unistd.h>

bool SetEndOfStoreFile(const FileHandle& file) {
    while (::ftruncate(file.Descriptor(), static_cast<off_t>(file.position)) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

#endif  // not _WIN32
