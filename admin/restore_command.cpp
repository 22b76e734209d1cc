// restore: makes hidden or deleted entries live again.
#include <algorithm>
#include <vector>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_changes.h"
#include "admin/held_numbers.h"
#include "store/entry_state.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// A held entry is made live only by approve: restore leaves it held. The
// held list is read under the record's lock, as a visitor's edit reads it.
ChangeOutcome RestoreEntry(Table& table, GuestEntry& entry, std::uint32_t n, ToolResult& unsure) {
    if (RecordState(entry) == EntryState::Live)
        return ChangeOutcome::AlreadyThat;
    bool held = false;
    if (unsure = HeldListNames(table, n, held); !unsure)
        return ChangeOutcome::Unsure;
    if (held)
        return ChangeOutcome::AwaitsApproval;
    Reinstate(entry);
    return ChangeOutcome::Changed;
}

// Refused before any entry is changed, as a number out of range is: an
// entry held for approval is decided by approve or reject alone.
ToolResult NoneAwaitsApproval(Table& table, const std::vector<std::uint32_t>& numbers,
                              const std::vector<std::uint32_t>& held) {
    // An entry that cannot be read here is logged, and left to the change,
    // which says so.
    for (std::uint32_t n : numbers) {
        if (!std::binary_search(held.begin(), held.end(), n))
            continue;
        GuestEntry entry;
        if (StoreResult read = ReadRecord(table, n, entry); !read)
            LogFailure(read);
        else if (entry.deletionFlag == DeletedRecordFlag)
            return ToolResult::CouldNot(AwaitsApprovalNote(n));
    }
    return ToolResult::Done();
}

ToolResult RestoreCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("restore", invocation.arguments, {}, parsed); !read)
        return read;
    return ChangeGivenEntries(invocation, parsed.words,
                              {.verb = "restore",
                               .change = RestoreEntry,
                               .already = "live",
                               .done = "restored",
                               .before = NoneAwaitsApproval});
}

}  // namespace

const AdminCommand RestoreCommandEntry{
    "restore", RestoreCommand, "restore N...", "make hidden or deleted entries live again",
    "Makes the entries numbered N live again, hidden or deleted. The password is\n"
    "left as it is: a hidden entry's stays cleared, so its visitor can no longer\n"
    "edit or delete it. When any number is past the last entry, nothing is\n"
    "changed and the exit status is 1; so too when any N is held for approval,\n"
    "which only approve or reject decides. An entry already live is said so\n"
    "and left as it is.\n"};
