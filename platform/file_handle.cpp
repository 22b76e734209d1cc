#include "platform/file_handle.h"

// The Linux side; platform/file_handle_windows.cpp is the Windows one.
#ifndef _WIN32

#include <unistd.h>

bool FileHandle::Close() {
    views.Release();
    position = 0;
    sharedFrom = sharedTo = 0;  // closing drops the lock itself
    if (descriptor_ < 0)
        return true;
    // Linux releases the descriptor even when close reports an error (EINTR
    // included), so retrying could close a descriptor another open has
    // since been given.
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0;
}

#endif  // not _WIN32
