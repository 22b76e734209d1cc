#include "platform/file_handle.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

bool FileHandle::Close() {
    views.Release();
    position = 0;
    sharedFrom = sharedTo = 0;  // closing drops the lock itself
    if (descriptor_ < 0)
        return true;
        // The descriptor is given up whatever the result. Linux releases it even
        // when close reports an error (EINTR included), so retrying could close
        // a descriptor another open has since been given. On Windows _close
        // closes the HANDLE under the descriptor (CloseHandle), which releases
        // every lock taken through it.
#ifdef _WIN32
    const int result = ::_close(descriptor_);
#else
    const int result = ::close(descriptor_);
#endif
    descriptor_ = -1;
    return result == 0;
}
