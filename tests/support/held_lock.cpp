/*
 * Takes the lock in the constructor without waiting and drops it by closing the descriptor, so a
 * failed open or a conflicting lock shows only as held() being false.
 */
#include "tests/support/held_lock.h"

#include <fcntl.h>
#include <unistd.h>

HeldLock::HeldLock(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length,
                   Kind kind) {
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor_ < 0)
        return;
    // The empty braces zero l_pid, which F_OFD_SETLK requires.
    struct flock range {};
    range.l_type = kind == Kind::Shared ? F_RDLCK : F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    held_ = ::fcntl(descriptor_, F_OFD_SETLK, &range) == 0;
}

HeldLock::~HeldLock() {
    Release();
}

void HeldLock::Release() {
    // The descriptor is -1 after a failed open or an earlier Release, so the destructor may follow
    // either.
    if (descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = -1;
    held_ = false;
}
