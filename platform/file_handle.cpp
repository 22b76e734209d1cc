#include "platform/file_handle.h"

#include <unistd.h>

bool FileHandle::Close() {
    if (descriptor_ < 0) return true;
    // Linux releases the descriptor even when close reports an error, so
    // the handle is given up in every case except an interrupted call.
    if (::close(descriptor_) != 0) {
        descriptor_ = -1;
        return false;
    }
    descriptor_ = -1;
    return true;
}
