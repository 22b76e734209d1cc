/*
 * Changes entries by number, one at a time, and gathers the messages, output lines and count for
 * the end. ChangeGivenEntries opens the table, reads the held numbers, lets given.before look at
 * them and then hands the numbers to ChangeNumberedEntries, which runs the change inside
 * ChangeRecord and journals what was written. A stop part way undoes nothing: the entries already
 * changed stay so, and their lines are still written out.
 */
#include "admin/entry_changes.h"

#include <algorithm>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/held_numbers.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

std::string Entry(std::uint32_t n) {
    return "entry " + std::to_string(n);
}

}  // namespace

ToolResult ChangeNumberedEntries(Table& table, const std::vector<std::uint32_t>& numbers,
                                 const NumberedChange& change, EntryJournal& journal,
                                 ChangeReport& report) {
    ToolResult said;
    for (std::uint32_t n : numbers) {
        RenewLockWait();
        ChangeOutcome outcome = ChangeOutcome::Changed;
        ToolResult unsure;
        GuestEntry entry;
        const StoreResult done = ChangeRecord(table, n, entry, [&](GuestEntry& read) {
            // Noted first, because the change works on this same entry and may overwrite the flag
            // and password an undo needs.
            journal.Before(read, change.held && change.held(n));
            outcome = change.change(table, read, n, unsure);
            return outcome == ChangeOutcome::Changed;
        });
        if (!done) {
            return said.Then(ToolResult::CouldNot(
                Entry(n) + " could not be changed: " + std::string(done.Failure()), done));
        }
        switch (outcome) {
            // The three stopping outcomes return before n joins report.reached, so an entry that
            // still awaits approval is not counted as dealt with.
            case ChangeOutcome::AwaitsApproval:
                return said.Then(ToolResult::CouldNot(AwaitsApprovalNote(n)));
            case ChangeOutcome::Refused:
                return said.Then(ToolResult::CouldNot(change.refusal(n)));
            case ChangeOutcome::Unsure:
                return said.Then(unsure);
            case ChangeOutcome::AlreadyThat:
                said.Then(
                    ToolResult::Note(Entry(n) + " is already " + std::string(change.already)));
                break;
            case ChangeOutcome::NoLongerMatches:
                said.Then(ToolResult::Note(
                    Entry(n) + " changed meanwhile and no longer matches; left as it is"));
                break;
            case ChangeOutcome::MadeLive:
                said.Then(ToolResult::Note(Entry(n) + " was made live meanwhile; left as it is"));
                break;
            case ChangeOutcome::Changed:
                // A failed journal line joins the result but does not stop the loop: the record is
                // already written, so its line and count must still follow.
                said.Then(journal.Changed(table, entry, n));
                AppendTextLine(report.out, entry, n);
                ++report.changed;
                if (entry.deletionFlag == LiveRecordFlag &&
                    StoredValue(entry, PasswordField).empty()) {
                    said.Then(ToolResult::Note(Entry(n) +
                                               " is live again without a password: its visitor "
                                               "can no longer edit or delete it"));
                }
                break;
        }
        report.reached.push_back(n);
    }
    return said;
}

std::string AwaitsApprovalNote(std::uint32_t n) {
    return Entry(n) + " awaits approval: approve or reject it";
}

ToolResult ChangeGivenEntries(const AdminInvocation& invocation,
                              const std::vector<std::string_view>& words,
                              const GivenEntriesChange& given) {
    Table table;
    std::vector<std::uint32_t> numbers;
    if (ToolResult opened = OpenNumberedEntries(invocation, given.verb, words, table, numbers);
        !opened)
        return opened;
    std::vector<std::uint32_t> held;
    ToolResult result = ReadHeldNumbers(table, held);
    // Nothing is changed until this look succeeds; it is skipped when the held numbers could not
    // be read.
    if (result)
        result = given.before(table, numbers, held);
    if (!result) {
        CloseTable(table);
        return result;
    }
    ChangeReport report;
    EntryJournal journal(invocation, given.verb);
    // The empty refusal means given.change must not return Refused: calling an empty std::function
    // throws. The lambda only borrows held, and binary_search needs it in increasing order.
    const NumberedChange numbered{
        given.change,
        given.already,
        [&held](std::uint32_t n) { return std::binary_search(held.begin(), held.end(), n); },
        {}};
    result = ChangeNumberedEntries(table, numbers, numbered, journal, report);
    CloseTable(table);
    // Goes by reached, not by what was changed, and runs even if the loop stopped: for 3, 5 and 9,
    // with 5 already as asked and 9 failing, 3 and 5 are taken out.
    if (given.decidesHeld)
        result.Then(TakeOutOfHeldList(table, report.reached));
    report.out += EntryWord(report.changed) + " " + std::string(given.done) + "\n";
    return result.Then(WrittenToStandardOutput(report.out));
}
