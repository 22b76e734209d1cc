#include "admin/table_target.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <string>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/path_reach.h"
#include "store/dbase_header.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

// The descriptor closed on every return.
class ProbeFile {
  public:
    explicit ProbeFile(int descriptor) : descriptor_(descriptor) {}
    ProbeFile(const ProbeFile&) = delete;
    ProbeFile& operator=(const ProbeFile&) = delete;
    ~ProbeFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    int Descriptor() const { return descriptor_; }

  private:
    int descriptor_;
};

int RefuseUnopenable(std::string_view tablePath, const struct stat& status, TableAccess access,
                     int error) {
    const std::string owner = AccountName(status.st_uid);
    std::string message = Quoted(tablePath) + " cannot be opened for " +
                          (access == TableAccess::Read ? "reading" : "reading and writing") +
                          " by " + AccountName(::geteuid()) + " (" + std::strerror(error) + ").";
    if (error == EACCES || error == EPERM) {
        message += "\nIt belongs to " + owner + "; run the tool as that account: runuser -u " +
                   owner + " -- marrowby-admin " + std::string(tablePath) + " ...";
    }
    ReportMessage(message);
    return ExitCouldNot;
}

// What the guestbook checks when it opens a table (store/dbase_header.h),
// asked of the file's own bytes before the store opens it, so that a file
// the store would refuse is refused here without an entry in anybody's
// error log.
bool LooksLikeGuestbookTable(int file, std::string& problem) {
    constexpr std::uint32_t DescriptorsEnd = HeaderLength + DescriptorLength * GuestFieldCount + 1;
    std::array<std::uint8_t, DescriptorsEnd> image{};
    std::size_t held = 0;
    while (held < image.size()) {
        const ssize_t got =
            ::pread(file, image.data() + held, image.size() - held, static_cast<off_t>(held));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            problem = std::string("cannot be read (") + std::strerror(errno) + ")";
            return false;
        }
        if (got == 0)
            break;
        held += static_cast<std::size_t>(got);
    }
    if (held < HeaderLength || image[0] != DbaseVersion) {
        problem = "is not a dBASE III table";
        return false;
    }
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
        std::array<std::uint8_t, DescriptorLength> descriptor{};
        const std::size_t at = HeaderLength + DescriptorLength * i;
        if (at < held) {
            std::memcpy(descriptor.data(), image.data() + at,
                        std::min<std::size_t>(DescriptorLength, held - at));
        }
        if (!DescriptorNamesColumn(descriptor, GuestFields[i].columnName)) {
            problem = "is a dBASE III table, but not the guestbook's: its fields differ";
            return false;
        }
    }
    if (held < image.size()) {
        problem =
            "ends right after its field descriptors, as a first run killed while building "
            "the table leaves it (marrowby-admin TABLE check tells more)";
        return false;
    }
    return true;
}

}  // namespace

int CheckTableTarget(std::string_view tablePath, TableAccess access) {
    const std::string path(tablePath);
    if (path.empty() || path.find('\0') != std::string::npos) {
        ReportMessage("TABLE must be the path of the guestbook's .DBF file");
        return ExitCouldNot;
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            ReportMessage(Quoted(tablePath) +
                          " does not exist (the tool never creates a table; the guestbook "
                          "creates it on its first run)");
        } else if (errno == EACCES) {
            ReportMessage(OutOfReachMessage(tablePath));
        } else {
            ReportMessage(Quoted(tablePath) + ": " + std::strerror(errno));
        }
        return ExitCouldNot;
    }
    if (S_ISLNK(status.st_mode)) {
        ReportMessage(Quoted(tablePath) + " is a symbolic link; give the path of the table itself");
        return ExitCouldNot;
    }
    if (S_ISDIR(status.st_mode)) {
        ReportMessage(Quoted(tablePath) + " is a directory, not the guestbook's .DBF file");
        return ExitCouldNot;
    }
    if (!S_ISREG(status.st_mode)) {
        ReportMessage(Quoted(tablePath) + " is not a regular file");
        return ExitCouldNot;
    }
    const int mode = access == TableAccess::Read ? O_RDONLY : O_RDWR;
    ProbeFile probe(::open(path.c_str(), mode | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (probe.Descriptor() < 0)
        return RefuseUnopenable(tablePath, status, access, errno);
    return ExitDone;
}

bool PrepareTableSlots(std::string_view tablePath) {
    if (tablePath.size() > PathCapacity || InitTableSlots(tablePath) == 0) {
        ReportMessage(Quoted(tablePath) + " is a longer path than the guestbook's files may have");
        return false;
    }
    return true;
}

int OpenTargetTable(std::string_view tablePath, TableAccess access) {
    if (const int checked = CheckTableTarget(tablePath, access); checked != ExitDone)
        return checked;
    {
        const std::string path(tablePath);
        ProbeFile probe(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        std::string problem;
        if (probe.Descriptor() < 0) {
            problem = std::string("cannot be read (") + std::strerror(errno) + ")";
        }
        if (!problem.empty() || !LooksLikeGuestbookTable(probe.Descriptor(), problem)) {
            ReportMessage(Quoted(tablePath) + " " + problem + "; nothing was changed");
            return ExitCouldNot;
        }
    }
    if (!PrepareTableSlots(tablePath))
        return ExitCouldNot;
    DefineTable(GuestSlot);
    // The table is the file named, whatever the case of its extension.
    TableSlot& table = TableSlots[GuestSlot];
    table.path.fill('\0');
    std::copy(tablePath.begin(), tablePath.end(), table.path.begin());
    if (OpenExistingTable(GuestSlot, access == TableAccess::Read ? 1 : 0) == 0) {
        ReportMessage(Quoted(tablePath) + ": " + std::string(LastErrorView()));
        return ExitCouldNot;
    }
    return ExitDone;
}
