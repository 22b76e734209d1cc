#include "admin/entry_changes.h"

#include "admin/arguments.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

std::string Entry(std::uint32_t n) {
    return "entry " + std::to_string(n);
}

}  // namespace

bool ChangeNumberedEntries(Table& table, const std::vector<std::uint32_t>& numbers,
                           const NumberedChange& change, EntryJournal& journal,
                           ChangeReport& report) {
    bool journalled = true;
    for (std::uint32_t n : numbers) {
        RenewLockWait();
        ChangeOutcome outcome = ChangeOutcome::Changed;
        GuestEntry entry;
        const StoreResult done = ChangeRecord(table, n, entry, [&](GuestEntry& read) {
            journal.Before(read, change.held && change.held(n));
            outcome = change.change(table, read, n);
            return outcome == ChangeOutcome::Changed;
        });
        if (!done) {
            ReportMessage(Entry(n) + " could not be changed: " + std::string(done.Failure()));
            return false;
        }
        switch (outcome) {
            case ChangeOutcome::AwaitsApproval:
                ReportMessage(AwaitsApprovalNote(n));
                return false;
            case ChangeOutcome::Refused:
                ReportMessage(change.refusal(n));
                return false;
            case ChangeOutcome::Unsure:
                return false;
            case ChangeOutcome::AlreadyThat:
                ReportMessage(Entry(n) + " is already " + std::string(change.already));
                break;
            case ChangeOutcome::NoLongerMatches:
                ReportMessage(Entry(n) + " changed meanwhile and no longer matches; left as it is");
                break;
            case ChangeOutcome::MadeLive:
                ReportMessage(Entry(n) + " was made live meanwhile; left as it is");
                break;
            case ChangeOutcome::Changed:
                journalled = journal.Changed(table, entry, n) && journalled;
                AppendTextLine(report.out, entry, n);
                ++report.changed;
                if (entry.deletionFlag == LiveRecordFlag &&
                    StoredValue(entry, PasswordField).empty()) {
                    ReportMessage(Entry(n) +
                                  " is live again without a password: its visitor can no longer "
                                  "edit or delete it");
                }
                break;
        }
        report.reached.push_back(n);
    }
    return journalled;
}

std::string AwaitsApprovalNote(std::uint32_t n) {
    return Entry(n) + " awaits approval: approve or reject it";
}
