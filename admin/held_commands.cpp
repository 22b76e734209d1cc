#include "admin/held_commands.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/entry_listing.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "store/held_list.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

constexpr std::array<OptionRule, 1> HeldOptions{{{"--format", true}}};
constexpr std::array<std::string_view, 3> HeldFormats{"text", "csv", "json"};

std::string HeldListPath(const Table& table) {
    return table.files.Path(beside::HeldList).data();
}

HeldList OpenHeldList(const Table& table, HeldListUse use) {
    return HeldList::Open(table.files, use, std::chrono::steady_clock::now() + StoreLockWait);
}

bool IsHeld(const std::vector<std::uint32_t>& held, std::uint32_t n) {
    return std::binary_search(held.begin(), held.end(), n);
}

void ApproveEntry(Table& table) {
    table.deletionFlag = LiveRecordFlag;
}

// Marked deleted it stays; without a password nobody reinstates it.
void RejectEntry(Table& table) {
    FieldValue(table, PasswordField)[0] = '\0';
}

// Every number given, each one the table counts, must name a held entry
// before any is changed.
bool AllHeld(const Table& table, const std::vector<std::uint32_t>& numbers) {
    std::vector<std::uint32_t> held;
    if (!ReadHeldNumbers(table, held))
        return false;
    for (std::uint32_t n : numbers) {
        if (!IsHeld(held, n)) {
            ReportMessage("entry " + std::to_string(n) + " is not held; nothing was changed");
            return false;
        }
    }
    return true;
}

// Each entry is decided under its own record lock, and only then the list
// changed under its lock: the list's lock is never held while a record's is
// waited for, as a signing takes the list's before the table's.
bool DecideEntries(Table& table, const std::vector<std::uint32_t>& numbers, void (*decide)(Table&),
                   std::string& out, std::vector<std::uint32_t>& decided, std::size_t& changed) {
    for (std::uint32_t n : numbers) {
        RenewLockWait();
        // An entry made live meanwhile (restore) is held no longer: it is
        // left as it is.
        bool foundLive = false;
        const StoreResult done = ChangeRecord(table, n, [&](Table& read) {
            foundLive = read.deletionFlag != DeletedRecordFlag;
            if (!foundLive)
                decide(read);
            return !foundLive;
        });
        if (!done) {
            ReportMessage("entry " + std::to_string(n) +
                          " could not be changed: " + std::string(done.Failure()));
            return false;
        }
        decided.push_back(n);
        if (foundLive) {
            ReportMessage("entry " + std::to_string(n) + " was made live meanwhile; left as it is");
            continue;
        }
        AppendTextLine(out, table, n);
        ++changed;
    }
    return true;
}

int DecideHeldEntries(const AdminInvocation& invocation, std::string_view verb,
                      void (*decide)(Table&), std::string_view done) {
    ParsedArguments parsed;
    if (!ParseArguments(verb, invocation.arguments, {}, parsed))
        return ExitUsage;
    Table table;
    std::vector<std::uint32_t> numbers;
    if (const int opened = OpenNumberedEntries(invocation, verb, parsed.words, table, numbers);
        opened != ExitDone)
        return opened;
    if (!AllHeld(table, numbers)) {
        CloseTable(table);
        return ExitCouldNot;
    }
    std::string out;
    std::vector<std::uint32_t> decided;
    std::size_t changed = 0;
    const bool finished = DecideEntries(table, numbers, decide, out, decided, changed);
    CloseTable(table);
    const bool listed = TakeOutOfHeldList(table, decided);
    out += EntryWord(changed) + " " + std::string(done) + "\n";
    const bool written = WriteStandardOutput(out);
    return finished && listed && written ? ExitDone : ExitCouldNot;
}

}  // namespace

bool HeldListNames(const Table& table, std::uint32_t n, bool& named) {
    const HeldList list = OpenHeldList(table, HeldListUse::Read);
    if (!list.Ready()) {
        ReportMessage(Quoted(HeldListPath(table)) + ": " + std::string(list.Failure()));
        return false;
    }
    named = list.Names(n);
    return true;
}

bool TakeOutOfHeldList(const Table& table, const std::vector<std::uint32_t>& decided) {
    if (decided.empty())
        return true;
    HeldList list = OpenHeldList(table, HeldListUse::Mend);
    std::vector<std::uint32_t> kept = list.Numbers();
    std::erase_if(kept, [&](std::uint32_t n) {
        return std::find(decided.begin(), decided.end(), n) != decided.end();
    });
    if (list.Ready() && (!list.Exists() || kept.size() == list.Numbers().size()))
        return true;
    if (list.Ready() && list.Rewrite(kept))
        return true;
    ReportMessage(Quoted(HeldListPath(table)) + " could not be changed (" +
                  std::string(list.Failure()) +
                  "): it still names the entries decided; check reports them and repair takes "
                  "them out");
    return false;
}

bool ReadHeldNumbers(const Table& table, std::vector<std::uint32_t>& numbers,
                     std::map<std::uint32_t, HeldReasons>* reasons) {
    const HeldList list = OpenHeldList(table, HeldListUse::Read);
    if (!list.Ready()) {
        ReportMessage(Quoted(HeldListPath(table)) + ": " + std::string(list.Failure()));
        return false;
    }
    numbers = list.Numbers();
    if (reasons != nullptr) {
        for (std::uint32_t n : numbers) (*reasons)[n] = list.ReasonsOf(n);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return true;
}

int HeldCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (!ParseArguments("held", invocation.arguments, HeldOptions, parsed))
        return ExitUsage;
    if (!parsed.words.empty())
        return ReportUsageError("held", "unexpected " + Quoted(parsed.words.front()));
    std::string_view format = "text";
    if (!ParseFormat("held", parsed, HeldFormats, format))
        return ExitUsage;
    Table table;
    if (const int opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        opened != ExitDone)
        return opened;
    // The walk starts at the first entry held: the others are never read.
    EntrySelection selection;
    selection.format = format;
    selection.only = EntryStatus::Held;
    selection.showReasons = true;
    if (!ReadHeldNumbers(table, selection.held, &selection.reasons)) {
        CloseTable(table);
        return ExitCouldNot;
    }
    selection.after = selection.held.empty() ? table.recordCount : selection.held.front() - 1;
    return WriteEntries(table, selection);
}

int ApproveCommand(const AdminInvocation& invocation) {
    return DecideHeldEntries(invocation, "approve", ApproveEntry, "approved");
}

int RejectCommand(const AdminInvocation& invocation) {
    return DecideHeldEntries(invocation, "reject", RejectEntry, "rejected");
}
