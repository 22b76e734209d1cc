// The Windows side of platform/file_handle.h.
#ifdef _WIN32

#include <io.h>

#include "platform/file_handle.h"

bool FileHandle::Close() {
    views.Release();
    position = 0;
    sharedFrom = sharedTo = 0;  // closing drops the lock itself
    if (descriptor_ < 0)
        return true;
    // _close closes the HANDLE under the descriptor (CloseHandle), which
    // releases every lock taken through it. The descriptor is given up
    // whatever the result, as on Linux.
    const int result = ::_close(descriptor_);
    descriptor_ = -1;
    return result == 0;
}

#endif  // _WIN32
