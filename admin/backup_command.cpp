// marrowby-admin TABLE backup PATH. Appends only ever add records after the
// counted ones, under the header lock, and rewrite the count once their
// record is on disk; rewrites change one counted record under that record's
// lock. So the header read under a shared header lock gives a count whose
// records are all on disk, and each stretch of them read under a shared
// lock of the stretch is read with no write inside it half done.
//
// A signing that holds its entry takes the held list's lock before the
// table's and keeps it until the entry is named in the list. So the list
// read under a shared lock of its own, taken before the header is read and
// kept until it is, names every held entry the header counts. The entries
// are copied after the list is read: one approved or rejected meanwhile is
// at worst still named beside a copy of it already decided, never an entry
// held in the table that its copy of the list leaves out.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/held_check.h"
#include "admin/record_walk.h"
#include "admin/table_check.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "platform/store_file.h"
#include "store/dbase_header.h"
#include "store/file_access.h"
#include "store/held_list.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

using table_check::RecordBytes;

// As many records as the store checks for locks at once.
constexpr std::uint32_t RecordsPerStretch = LockCheckStretch / RecordBytes;

ToolResult ReadBackupPath(const AdminInvocation& invocation, std::string_view& path) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("backup", invocation.arguments, {}, parsed); !read)
        return read;
    if (parsed.words.size() != 1 || parsed.words[0].empty()) {
        return ToolResult::UsageError("backup", "give one PATH, the new file the copy goes to");
    }
    path = parsed.words[0];
    if (HeldCopyPath(path) == path) {
        return ToolResult::UsageError("backup",
                                      Joined({"PATH must not end in ", beside::HeldList.extension,
                                              ": that name is the held list's copy"}));
    }
    return ToolResult::Done();
}

// Reads bytes.size() bytes of the table at offset while holding a shared
// lock of the first locked of them, waited for within the store's bound:
// no writer holds its lock there while they are read. Only the bytes
// writers lock are locked: a run opening the table reads the descriptors
// and fails on any lock it meets there.
bool ReadLocked(const FileHandle& table, std::uint64_t offset, std::span<char> bytes,
                std::uint64_t locked, std::string& failure) {
    if (!ShareTableStretch(table, offset, locked,
                           std::chrono::steady_clock::now() + StoreLockWait)) {
        failure = "bytes " + std::to_string(offset) + " to " + std::to_string(offset + locked - 1) +
                  " of the table stayed locked for " +
                  std::to_string(StoreLockWait.count() / 1000) +
                  " seconds (another run is writing); try again";
        return false;
    }
    const bool read = table_check::FileSource(table).Read(offset, bytes);
    const bool unlocked = UnshareTableStretch(table, offset, locked);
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

// The header and descriptors, read under the header lock, and the count
// they hold.
bool ReadHead(const FileHandle& table, std::string& head, std::uint32_t& counted,
              std::string& failure) {
    head.assign(table_check::DataStart, '\0');
    if (!ReadLocked(table, 0, head, table_check::HeaderBytes, failure))
        return false;
    counted = DecodeHeader(head).recordCount;
    const std::uint64_t held = table_check::WholeRecords(table_check::FileSource(table).Size());
    if (held < counted) {
        failure = "the table counts " + std::to_string(counted) + " records but holds " +
                  std::to_string(held) + " whole; check and repair see to it";
        return false;
    }
    return true;
}

bool Finish(FileHandle& copy, std::string& failure) {
    if (FlushStoreFile(copy) && copy.Close())
        return true;
    failure = "the copy could not be written to disk";
    return false;
}

// The head, the counted records and the end mark.
bool CopyTable(const FileHandle& table, FileHandle& copy, std::string_view head,
               std::uint32_t counted, std::string& failure) {
    if (!Write(copy, head, failure))
        return false;
    std::string stretch;
    for (std::uint32_t n = 1; n <= counted;) {
        const std::uint32_t records = std::min(RecordsPerStretch, counted - n + 1);
        stretch.resize(std::size_t{records} * RecordBytes);
        if (!ReadLocked(table, RecordOffset(n), stretch, stretch.size(), failure) ||
            !Write(copy, stretch, failure))
            return false;
        n += records;
    }
    return Write(copy, EndMark, failure) && Finish(copy, failure);
}

// A new file at path for a copy, its owner's alone whatever the umask says.
// Open with failure set when it was made but cannot be set up.
FileHandle CreateCopy(std::string_view path, std::string& failure) {
    FileHandle copy = CreateNewFile(path, failure);
    if (copy.IsOpen() && ::fchmod(copy.Descriptor(), 0600) != 0)
        failure = Quoted(path) + " cannot be set up: " + std::strerror(errno);
    return copy;
}

// The files this run made, removed again on every return until they are
// kept: a failed backup leaves nothing behind.
class MadeFiles {
  public:
    MadeFiles() = default;
    MadeFiles(const MadeFiles&) = delete;
    MadeFiles& operator=(const MadeFiles&) = delete;
    ~MadeFiles() {
        if (kept_)
            return;
        for (const std::string& path : paths_) ::unlink(path.c_str());
    }
    void Made(std::string_view path) { paths_.emplace_back(path); }
    void Keep() { kept_ = true; }

  private:
    std::vector<std::string> paths_;
    bool kept_ = false;
};

// The copy read back as check reads a table; why not when it holds
// problems.
ToolResult Verify(std::string_view path, std::uint32_t counted, std::string& done) {
    std::string failure;
    const FileHandle copy = OpenRegularFile(path, failure);
    if (!copy.IsOpen()) {
        return ToolResult::CouldNot(failure);
    }
    const table_check::TableReport report = table_check::CheckTable(table_check::FileSource(copy));
    if (!report.Sound()) {
        const std::size_t problems = report.Problems();
        return ToolResult::CouldNot(
            "the copy at " + Quoted(path) + " holds " + std::to_string(problems) +
            (problems == 1 ? " problem" : " problems") +
            " the table has; check lists them, of the table or of the copy");
    }
    done = Joined({"copied ", EntryWord(counted), " to ", Quoted(path), "\n", done});
    return ToolResult::Done();
}

// What the table holds when the copy begins: the head, the count it
// holds and, where there is a held list, the list's bytes.
struct Snapshot {
    std::string head;
    std::uint32_t counted = 0;
    std::optional<std::string> heldList;
};

// The head read while the held list's lock is shared, and the list with it.
bool TakeSnapshot(const FileHandle& table, const TableFiles& files, const std::string& listPath,
                  Snapshot& snapshot, std::string& failure) {
    const HeldList list =
        HeldList::Open(files, HeldListUse::Read, std::chrono::steady_clock::now() + StoreLockWait);
    if (!list.Ready()) {
        // The backup stops here with the list's message, and logs it.
        LogFailure(list.Result());
        failure = Quoted(listPath) + ": " + std::string(list.Failure());
        return false;
    }
    if (!ReadHead(table, snapshot.head, snapshot.counted, failure))
        return false;
    if (list.Exists())
        snapshot.heldList.emplace(list.Content());
    return true;
}

// The held list's copy beside PATH, made new as PATH was.
bool CopyHeldList(std::string_view listCopy, std::string_view content, MadeFiles& made,
                  std::string& failure) {
    FileHandle copy = CreateCopy(listCopy, failure);
    if (copy.IsOpen())
        made.Made(listCopy);
    return failure.empty() && (content.empty() || Write(copy, content, failure)) &&
           Finish(copy, failure);
}

std::string HeldListDone(std::string_view listCopy, std::string_view content) {
    const std::size_t named = HeldListNumbers(content).size();
    return Joined({"copied the held list (", EntryWord(named), ") to ", Quoted(listCopy), "\n"});
}

ToolResult BackupCommand(const AdminInvocation& invocation) {
    std::string_view path;
    if (ToolResult read = ReadBackupPath(invocation, path); !read)
        return read;
    const std::string listPath = held_check::HeldListPathBeside(invocation.tablePath);
    // Opened once, closed with the table on every return.
    Table target;
    if (ToolResult opened = OpenTargetTable(target, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    std::string failure;
    FileHandle copy = CreateCopy(path, failure);
    if (!copy.IsOpen()) {
        return ToolResult::CouldNot(failure);
    }
    MadeFiles made;
    made.Made(path);
    const FileHandle& table = target.handle;
    Snapshot snapshot;
    const std::string listCopy = HeldCopyPath(path);
    if (failure.empty() && TakeSnapshot(table, target.files, listPath, snapshot, failure) &&
        (!snapshot.heldList || CopyHeldList(listCopy, *snapshot.heldList, made, failure)))
        CopyTable(table, copy, snapshot.head, snapshot.counted, failure);
    if (!failure.empty())
        return ToolResult::CouldNot(failure + "; no copy was made");
    made.Keep();
    if (ToolResult synced = SyncDirectoryOf(path); !synced)
        return synced;
    std::string done = snapshot.heldList ? HeldListDone(listCopy, *snapshot.heldList) : "";
    if (ToolResult verified = Verify(path, snapshot.counted, done); !verified)
        return verified;
    std::fputs(done.c_str(), stdout);
    return ToolResult::Done();
}

}  // namespace

const AdminCommand BackupCommandEntry{
    "backup", BackupCommand, "backup PATH", "copy the table (and held list) while visitors sign",
    "Copies the table to PATH while visitors go on signing, as sqlite3's .backup\n"
    "does: the header and field descriptors under the header lock, then the\n"
    "entries a stretch at a time, each stretch under a lock of its own that every\n"
    "writer of those entries respects, so that no signing and no edit is copied\n"
    "half done. A visitor's run waits for a stretch a moment at most.\n"
    "The copy holds every entry the table counted when the copy began (those\n"
    "signed meanwhile are for the next backup) and its end mark, and is checked\n"
    "as check checks a table before it is said to be done.\n"
    "Where entries are held for approval, the held list beside the table is\n"
    "copied with it, read under its own lock as the header is read, to PATH with\n"
    "its extension replaced by .HLD (copy.DBF: copy.HLD), so that the list names\n"
    "every held entry the copy holds. Restore the two together, under the table's\n"
    "names (copy.DBF as marrowby.DBF, copy.HLD as marrowby.HLD): a table put back\n"
    "without its list lets the signers of held entries reinstate them.\n"
    "PATH, and the list's copy, must not exist: backup never writes over a file\n"
    "or through a link, and PATH may not end in .HLD. Each is made readable and\n"
    "writable by its owner only, the account that runs the tool. Exit 0 when the\n"
    "copies are made and the table's is sound; 1 when no copy could be made\n"
    "(neither is left behind) or a lock was not free within a few seconds, and\n"
    "when the copy holds problems the table has (check lists them).\n"};
