// marrowby-admin TABLE repair --backup PATH [--dry-run]: mends what a run
// killed mid-write or a copy cut short leaves in the table, in the manner of
// svnadmin recover: a copy first, then only the mends that cannot cost an
// entry, under the same header lock that every signing takes.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_journal.h"
#include "admin/held_check.h"
#include "admin/printable_text.h"
#include "admin/table_check.h"
#include "platform/file_locks.h"
#include "platform/local_clock.h"
#include "platform/store_file.h"
#include "store/dbase_header.h"
#include "store/held_list.h"
#include "store/record_access.h"

namespace {

using table_check::Finding;
using table_check::TableReport;

struct RepairOptions {
    std::string_view backup;
    bool dryRun = false;
};

constexpr std::array<OptionRule, 2> RepairOptionRules{{{"--backup", true}, {"--dry-run", false}}};

ToolResult ReadOptions(const AdminInvocation& invocation, RepairOptions& options) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("repair", invocation.arguments, RepairOptionRules, parsed);
        !read)
        return read;
    if (!parsed.words.empty())
        return ToolResult::UsageError("repair",
                                      "takes no arguments, not " + Quoted(parsed.words[0]));
    const std::optional<std::string_view> backup = parsed.Value("--backup");
    if (!backup || backup->empty()) {
        return ToolResult::UsageError(
            "repair", "needs --backup PATH: the table is copied there before anything changes");
    }
    if (HeldCopyPath(*backup) == *backup) {
        return ToolResult::UsageError(
            "repair", Joined({"--backup PATH must not end in ", beside::HeldList.extension,
                              ": that name is the held list's copy"}));
    }
    options = RepairOptions{*backup, parsed.Has("--dry-run")};
    return ToolResult::Done();
}

void Say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
}

bool WriteAt(FileHandle& file, std::uint64_t offset, std::string_view bytes) {
    std::uint32_t reached = 0;
    if (offset > 0xFFFFFFFFu)
        return false;  // beyond what the store's positions reach
    if (!SetStoreFilePosition(file, static_cast<std::uint32_t>(offset), SeekOrigin::FromStart,
                              reached))
        return false;
    return WriteStoreFile(file, bytes.data(), static_cast<std::uint32_t>(bytes.size())) &&
           FlushStoreFile(file);
}

// The copy is flushed to disk before anything in the table changes.
bool CopyTable(const FileHandle& table, std::uint64_t size, std::string_view path,
               std::string& failure) {
    FileHandle copy = CreateNewFile(path, failure);
    if (!copy.IsOpen())
        return false;
    const table_check::FileSource source(table);
    std::array<char, 1 << 16> buffer{};
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t length =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        const std::span<char> stretch(buffer.data(), length);
        if (!source.Read(at, stretch) ||
            !WriteStoreFile(copy, stretch.data(), static_cast<std::uint32_t>(length))) {
            failure = "copying the table to " + Quoted(path) + " failed; that copy is incomplete";
            return false;
        }
        at += length;
    }
    if (!FlushStoreFile(copy) || !copy.Close()) {
        failure = "the copy at " + Quoted(path) + " could not be written to disk";
        return false;
    }
    return true;
}

// The count and the date of the last update, as an append rewrites them.
std::string CountAndDate(std::uint32_t count) {
    const LocalTime today = GetLocalTime();
    std::string bytes{static_cast<char>(HeaderYear(today.year)), static_cast<char>(today.month),
                      static_cast<char>(today.day)};
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((count >> (8 * i)) & 0xFF);
    return bytes;
}

class Repair {
  public:
    Repair(FileHandle& table, bool dryRun) : table_(table), dryRun_(dryRun) {}

    // Each mend is one write, flushed, and leaves a table that a repair run
    // again takes up where this one stopped, were it killed in between.
    ToolResult Mend(const TableReport& report) {
        const table_check::Mending& mending = report.mending;
        if (mending.buildEmptyTable) {
            const std::string what = "a valid empty table in place of the " +
                                     std::to_string(report.fileSize) +
                                     " bytes of one whose building was cut short";
            Do("built " + what, "would build " + what,
               [&] { return WriteAt(table_, 0, table_check::EmptyTable()); });
        }
        if (mending.lowerCountTo) {
            const std::string what =
                "the header's record count from " + std::to_string(report.counted) + " to " +
                std::to_string(*mending.lowerCountTo) + ", the whole records the file holds";
            Do("lowered " + what, "would lower " + what,
               [&] { return WriteAt(table_, 1, CountAndDate(*mending.lowerCountTo)); });
        }
        if (mending.endMarkAt) {
            const std::uint64_t at = *mending.endMarkAt;
            const std::string mark = Joined({"the end mark at byte ", std::to_string(at)});
            Do(Joined({"wrote ", mark}), Joined({"would write ", mark}),
               [&] { return WriteAt(table_, at, EndMark); });
            if (mending.cutAfterEndMark) {
                const std::uint64_t end = at + EndMark.size();
                const std::string rest = Joined({"the ", std::to_string(report.fileSize - end),
                                                 " bytes after it, which were no whole record"});
                Do(Joined({"cut off ", rest}), Joined({"would cut off ", rest}), [&] {
                    return ::ftruncate(table_.Descriptor(), static_cast<off_t>(end)) == 0 &&
                           FlushStoreFile(table_);
                });
            }
        }
        return failure_;
    }

  private:
    template <typename Write>
    void Do(const std::string& done, const std::string& planned, Write write) {
        if (!failure_)
            return;
        if (dryRun_) {
            Say(planned);
            return;
        }
        if (!write()) {
            failure_ = ToolResult::CouldNot(
                Joined({"failed to ", planned.substr(std::string_view("would ").size()),
                        "; the copy holds the table as it was before"}));
            return;
        }
        Say(done);
    }

    FileHandle& table_;
    bool dryRun_;
    ToolResult failure_;
};

void ListFindings(const TableReport& report) {
    for (const Finding& finding : report.findings) {
        const bool left = finding.severity == table_check::Severity::Problem && !finding.mendable;
        Say((left ? "left as it is: " : "") + table_check::FindingLine(finding));
    }
    if (report.Problems() > report.Mendable()) {
        Say("repair mends only a table whose building was cut short, a missing end mark and a count above the "
            "records the file holds; the problems left need a person, with check and the copy to go by");
    }
}

ToolResult Finish(const TableReport& after, bool dryRun) {
    if (dryRun)
        return ToolResult::Said(after.Problems() == after.Mendable() ? ExitDone : ExitCouldNot);
    if (after.Sound()) {
        Say("the table is sound");
        return ToolResult::Done();
    }
    Say(after.Problems() == 1
            ? "1 problem remains; check lists it"
            : std::to_string(after.Problems()) + " problems remain; check lists them");
    return ToolResult::Said(ExitCouldNot);
}

// What the table's part of a repair came to: the table as it stands after
// it (or, in a dry run, before) and whether anything was (or would be)
// mended.
struct TableRepair {
    ToolResult status;
    bool mended = false;
    TableReport report;
};

TableRepair Failed(ToolResult status) {
    TableRepair failed;
    failed.status = std::move(status);
    return failed;
}

// Copies the table and mends it under its header lock, let go on return.
TableRepair RepairTableFile(const AdminInvocation& invocation, const RepairOptions& options) {
    TableRepair result;
    FileHandle table;
    const TableAccess access = options.dryRun ? TableAccess::Read : TableAccess::ReadWrite;
    if (ToolResult opened = OpenTableFile(invocation.tablePath, access, table); !opened)
        return Failed(std::move(opened));
    // Refused before the table is locked or changed: the copy never goes
    // over a file or through a link.
    if (!NothingAt(options.backup)) {
        return Failed(ToolResult::CouldNot(
            Quoted(options.backup) + " already exists; repair writes its copy only to a new file"));
    }
    // The header lock keeps every signing out while the table is looked at,
    // copied and mended; a dry run only looks, and takes no lock.
    if (!options.dryRun &&
        !LockTableHeader(table, std::chrono::steady_clock::now() + StoreLockWait)) {
        return Failed(ToolResult::CouldNot(
            "the table's header lock was not free within " +
            std::to_string(StoreLockWait.count() / 1000) +
            " seconds (another run is writing); nothing was changed, try again"));
    }
    const TableReport before = table_check::CheckTable(table_check::FileSource(table));
    if (options.dryRun) {
        Say("would copy the table to " + Printable(options.backup));
    } else {
        std::string failure;
        if (!CopyTable(table, before.fileSize, options.backup, failure))
            return Failed(ToolResult::CouldNot(failure + "; the table was not changed"));
        Say("copied the table to " + Printable(options.backup));
    }
    ListFindings(before);
    result.mended = before.mending.Any();
    result.report = before;
    if (!result.mended)
        return result;
    Repair repair(table, options.dryRun);
    if (ToolResult mended = repair.Mend(before); !mended)
        return Failed(std::move(mended));
    if (options.dryRun)
        return result;
    result.report = table_check::CheckTable(table_check::FileSource(table));
    return result;
}

// The held list's lock is taken first and kept to the end, as a signing
// that holds its entry takes it before the table's; the list is mended once
// the table is sound and its header lock let go, and a copy of it is kept
// beside the table's first.
ToolResult RepairCommand(const AdminInvocation& invocation) {
    std::optional<RepairOptions> options{std::in_place};
    if (ToolResult read = ReadOptions(invocation, *options); !read)
        return read;
    const std::string listPath = held_check::HeldListPathBeside(invocation.tablePath);
    const std::string listCopy = HeldCopyPath(options->backup);
    std::optional<HeldList> list;
    if (!listPath.empty() && !NothingAt(listPath)) {
        list.emplace(HeldList::Open(TableFiles::OfTable(invocation.tablePath),
                                    options->dryRun ? HeldListUse::Read : HeldListUse::Mend,
                                    std::chrono::steady_clock::now() + StoreLockWait));
        if (!list->Ready()) {
            return ToolResult::CouldNot(
                Quoted(listPath) + ": " + std::string(list->Failure()) + "; nothing was changed",
                list->Result());
        }
        if (list->Exists() && !NothingAt(listCopy)) {
            return ToolResult::CouldNot(Quoted(listCopy) +
                                        " already exists; repair keeps its copy of the held list "
                                        "only in a new file");
        }
    }
    const TableRepair table = RepairTableFile(invocation, *options);
    if (!table.status)
        return table.status;
    bool listMended = false;
    ToolResult listStatus;
    if (list && list->Exists())
        listStatus = held_check::RepairHeldList(*list, invocation.tablePath, options->dryRun,
                                                listCopy, listMended);
    if (!table.mended && !listMended)
        Say("nothing to mend");
    // A repair is journalled with its copy, which holds the table as it was.
    ToolResult journalled;
    if (!options->dryRun) {
        struct stat status {};
        if (::stat(std::string(invocation.tablePath).c_str(), &status) == 0)
            journalled = JournalChange(invocation, status, "repair", "table",
                                       {{"copy", std::string(options->backup)}});
        else
            journalled = ToolResult::Said(ExitCouldNot);
    }
    // The held list's failure was met first, and is said first.
    if (!listStatus)
        return listStatus.Then(journalled);
    return journalled.Then(Finish(table.report, options->dryRun));
}

}  // namespace

const AdminCommand RepairCommandEntry{
    "repair", RepairCommand, "repair --backup PATH [--dry-run]",
    "mend what a crash or a cut copy left",
    "Copies the table to PATH, then mends, under the table's header lock:\n"
    "  - a table whose building was cut short before the header terminator\n"
    "    becomes a valid empty table;\n"
    "  - a header counting more records than the file holds whole is lowered to\n"
    "    the whole records;\n"
    "  - a missing end mark is written behind the counted records (bytes of no\n"
    "    whole record that lay there are cut off).\n"
    "Anything else is left as it was, and it says why. It prints what it did.\n"
    "PATH must not exist: repair never writes over a file or through a link.\n"
    "--dry-run says what would be done and writes nothing, not even PATH.\n"
    "Exit 0 when the table is sound afterwards, 1 when problems remain or the\n"
    "header lock was not free within a few seconds.\n"};
