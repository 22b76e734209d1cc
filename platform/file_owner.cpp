#include "platform/file_owner.h"

#ifdef _WIN32

void HandToOwnerOf(const FileHandle&, const FileHandle&) {}

#else
#include <sys/stat.h>
#include <unistd.h>

void HandToOwnerOf(const FileHandle& reference, const FileHandle& file) {
    struct stat referenceStatus {};
    struct stat fileStatus {};
    if (::geteuid() != 0 || ::fstat(reference.Descriptor(), &referenceStatus) != 0 ||
        ::fstat(file.Descriptor(), &fileStatus) != 0 || fileStatus.st_uid == referenceStatus.st_uid)
        return;
    // A file left root's is reported by the guestbook's own open of it.
    const int handedOver =
        ::fchown(file.Descriptor(), referenceStatus.st_uid, referenceStatus.st_gid);
    static_cast<void>(handedOver);
}

#endif
