#include "commands/new_entry_command.h"

#include "commands/blocked_entry.h"
#include "commands/entry_capture.h"
#include "commands/entry_notice.h"
#include "commands/held_entry.h"
#include "commands/password_check.h"
#include "commands/suspicious_entry.h"
#include "datetime/date_time_text.h"
#include "guestbook/run.h"
#include "pages/entry_form.h"
#include "pages/page_frame.h"
#include "pages/record_page.h"
#include "store/dbase_record.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// True when the form may be appended; otherwise the page the visitor gets has
// been written and the command ends with 1.
bool AcceptEntryForm(Run& run, GuestEntry& entry) {
    EntryCheckResult check = CaptureAndCheckEntry(run.request.form, entry);
    // PASSWORD is the last field checked, so a password posted with nothing
    // the table would keep is reported as if it were posted empty.
    if (check.outcome == EntryCheck::Complete &&
        PasswordStoresNothing(FieldValue(entry, PasswordField))) {
        check = {EntryCheck::RequiredFieldEmpty, PasswordField};
    }
    switch (check.outcome) {
        case EntryCheck::Complete:
            return !RefuseBlockedEntry(run, entry, EntryFormMode::New);
        case EntryCheck::FieldMissing:
            // Not a form of ours: start the visitor over.
            WriteWelcomePage();
            return false;
        case EntryCheck::RequiredFieldEmpty:
            ReportRequiredField(run, check.fieldIndex);
            WriteEntryForm(run.status.Text(), {entry}, EntryFormMode::New);
            return false;
    }
    return false;
}

bool AppendEntry(Run& run, GuestEntry& entry, HeldReasons found) {
    Table& table = run.table;
    HeldSigning held = HeldSigning::Begin(run);
    if (!held.Ready()) {
        ShowFailure(run, held.Result());
        return false;
    }
    held.Judge(table, entry, found);
    GetDateTimeText(FieldValue(entry, DateField), FieldValue(entry, TimeField));
    entry.deletionFlag = held.RecordFlag();
    // The table is closed once the page is made, which is what lets go of
    // the append's locks.
    if (StoreResult appended = AppendRecord(table, entry, AppendLocks::HeldUntilClose); !appended) {
        ShowFailure(run, appended);
        return false;
    }
    // The append numbers the entry from the count the file held under its
    // header lock, which may be past the count this run opened with.
    table.currentRecord = table.recordCount;
    if (!held.Note(table, table.currentRecord)) {
        ShowFailure(run, held.Result());
        return false;
    }
    NoteChangeForOperator(
        table, run.settings.notify,
        held.RecordFlag() == DeletedRecordFlag ? NoticeKind::Held : NoticeKind::New,
        table.currentRecord, run.lockWait);
    // The page shows the entry as the table now holds it, exactly as a
    // later Read shows it, not the values as they were typed.
    TakeRecordValues(table, entry);
    run.status.Set(held.PageStatus());
    WriteRecordPage(run.status.Text(), {entry, table.currentRecord, table.recordCount});
    return true;
}

}  // namespace

bool NewEntryCommand(Run& run) {
    Table& table = run.table;
    GuestEntry entry;
    if (!AcceptEntryForm(run, entry))
        return true;
    const HeldReasons found =
        run.settings.holdSuspect ? JudgeEntryAlone(table, entry, run.settings) : 0;
    if (StoreResult opened = OpenTable(table, run.lockWait); !opened) {
        ShowFailure(run, opened);
        return false;
    }
    const std::uint16_t result = AppendEntry(run, entry, found);
    CloseTable(table);
    return result;
}

void SetUpTable(Run& run) {
    // What failed goes in the error log; the set-up run shows the help
    // page whatever happened.
    if (StoreResult opened = OpenTable(run.table, run.lockWait); !opened) {
        LogFailure(opened);
        return;
    }
    CloseTable(run.table);
}
