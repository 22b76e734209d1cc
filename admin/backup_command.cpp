// marrowby-admin TABLE backup PATH. Appends only ever add records after the
// counted ones, under the header lock, and rewrite the count once their
// record is on disk; rewrites change one counted record under that record's
// lock. So the header read under a shared header lock gives a count whose
// records are all on disk, and each stretch of them read under a shared
// lock of the stretch is read with no write inside it half done.
#include "admin/backup_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/table_check.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "platform/store_file.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

using table_check::RecordBytes;

// As many records as the store checks for locks at once.
constexpr std::uint32_t RecordsPerStretch = LockCheckStretch / RecordBytes;

bool ReadBackupPath(const AdminInvocation& invocation, std::string_view& path) {
    ParsedArguments parsed;
    if (!ParseArguments("backup", invocation.arguments, {}, parsed))
        return false;
    if (parsed.words.size() != 1 || parsed.words[0].empty()) {
        ReportUsageError("backup", "give one PATH, the new file the copy goes to");
        return false;
    }
    path = parsed.words[0];
    return true;
}

// Reads bytes.size() bytes of the table at offset while holding a shared
// lock of the first locked of them, waited for within the store's bound:
// no writer holds its lock there while they are read. Only the bytes
// writers lock are locked: a run opening the table reads the descriptors
// and fails on any lock it meets there.
bool ReadLocked(const FileHandle& table, std::uint64_t offset, std::span<char> bytes,
                std::uint64_t locked, std::string& failure) {
    if (!ShareFileRangeWaiting(table, offset, locked,
                               std::chrono::steady_clock::now() + StoreLockWait)) {
        failure = "bytes " + std::to_string(offset) + " to " + std::to_string(offset + locked - 1) +
                  " of the table stayed locked for " +
                  std::to_string(StoreLockWait.count() / 1000) +
                  " seconds (another run is writing); try again";
        return false;
    }
    const bool read = table_check::FileSource(table).Read(offset, bytes);
    const bool unlocked = UnshareFileRange(table, offset, locked);
    if (!read)
        failure = "the table could not be read at byte " + std::to_string(offset);
    else if (!unlocked)
        failure = "the table's lock on bytes " + std::to_string(offset) + " to " +
                  std::to_string(offset + locked - 1) + " could not be let go";
    return read && unlocked;
}

bool Write(FileHandle& copy, std::string_view bytes, std::string& failure) {
    if (WriteStoreFile(copy, bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return true;
    failure = "the copy could not be written";
    return false;
}

std::uint32_t CountIn(std::string_view head) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i)
        count = count << 8 | static_cast<unsigned char>(head[static_cast<std::size_t>(4 + i)]);
    return count;
}

// The header and descriptors, the counted records and the end mark.
bool CopyTable(const FileHandle& table, FileHandle& copy, std::uint32_t& counted,
               std::string& failure) {
    std::string head(table_check::DataStart, '\0');
    if (!ReadLocked(table, 0, head, table_check::HeaderBytes, failure))
        return false;
    counted = CountIn(head);
    const std::uint64_t held = table_check::WholeRecords(table_check::FileSource(table).Size());
    if (held < counted) {
        failure = "the table counts " + std::to_string(counted) + " records but holds " +
                  std::to_string(held) + " whole; check and repair see to it";
        return false;
    }
    if (!Write(copy, head, failure))
        return false;
    std::string stretch;
    for (std::uint32_t n = 1; n <= counted;) {
        const std::uint32_t records = std::min(RecordsPerStretch, counted - n + 1);
        stretch.resize(std::size_t{records} * RecordBytes);
        if (!ReadLocked(table, table_check::RecordStart(n), stretch, stretch.size(), failure) ||
            !Write(copy, stretch, failure))
            return false;
        n += records;
    }
    if (!Write(copy, EndMark, failure))
        return false;
    if (!FlushStoreFile(copy) || !copy.Close()) {
        failure = "the copy could not be written to disk";
        return false;
    }
    return true;
}

// The table opened on GuestSlot by OpenTargetTable, closed on every return.
struct TableClosedAtEnd {
    TableClosedAtEnd() = default;
    TableClosedAtEnd(const TableClosedAtEnd&) = delete;
    TableClosedAtEnd& operator=(const TableClosedAtEnd&) = delete;
    ~TableClosedAtEnd() { CloseTable(GuestSlot); }
};

// The copy read back as check reads a table.
int Verify(std::string_view path, std::uint32_t counted) {
    std::string failure;
    const FileHandle copy = OpenRegularFile(path, failure);
    if (!copy.IsOpen()) {
        ReportMessage(failure);
        return ExitCouldNot;
    }
    const table_check::TableReport report = table_check::CheckTable(table_check::FileSource(copy));
    if (!report.Sound()) {
        const std::size_t problems = report.Problems();
        ReportMessage("the copy at " + Quoted(path) + " holds " + std::to_string(problems) +
                      (problems == 1 ? " problem" : " problems") +
                      " the table has; check lists them, of the table or of the copy");
        return ExitCouldNot;
    }
    const std::string done = "copied " + std::to_string(counted) +
                             (counted == 1 ? " entry to " : " entries to ") + Quoted(path);
    std::fprintf(stdout, "%s\n", done.c_str());
    return ExitDone;
}

}  // namespace

int BackupCommand(const AdminInvocation& invocation) {
    std::string_view path;
    if (!ReadBackupPath(invocation, path))
        return ExitUsage;
    if (const int opened = OpenTargetTable(invocation.tablePath, TableAccess::Read);
        opened != ExitDone)
        return opened;
    const TableClosedAtEnd closed;
    std::string failure;
    FileHandle copy = CreateNewFile(path, failure);
    if (!copy.IsOpen()) {
        ReportMessage(failure);
        return ExitCouldNot;
    }
    // From here on PATH is the copy's own, made by this run: it goes when
    // the copy fails. Its mode is 0600 whatever the umask says.
    std::uint32_t counted = 0;
    if (::fchmod(copy.Descriptor(), 0600) != 0)
        failure = Quoted(path) + " cannot be set up: " + std::strerror(errno);
    else
        CopyTable(TableSlots[GuestSlot].handle, copy, counted, failure);
    if (!failure.empty()) {
        ::unlink(std::string(path).c_str());
        ReportMessage(failure + "; no copy was made");
        return ExitCouldNot;
    }
    if (!SyncDirectoryOf(path))
        return ExitCouldNot;
    return Verify(path, counted);
}
