#include "commands/update_command.h"

#include <optional>

#include "commands/blocked_entry.h"
#include "commands/entry_capture.h"
#include "commands/entry_notice.h"
#include "commands/guest_table.h"
#include "commands/held_entry.h"
#include "commands/password_check.h"
#include "commands/suspicious_entry.h"
#include "datetime/date_time_text.h"
#include "guestbook/run.h"
#include "pages/entry_form.h"
#include "pages/record_page.h"
#include "request/form_values.h"
#include "store/dbase_record.h"
#include "store/entry_state.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// The posted RECORD as a number; false when RECORD is absent or empty.
bool ReadRecordNumber(const FormList& form, std::int32_t& number) {
    const std::optional<std::int32_t> posted = ReadFormInteger(form, "RECORD");
    if (!posted)
        return false;
    number = *posted;
    return true;
}

// A record number the table holds; a negative number never does.
bool IsInTable(std::int32_t number, std::uint32_t recordCount) {
    return number >= 1 && static_cast<std::uint32_t>(number) <= recordCount;
}

bool Fail(Run& run, std::string_view message) {
    run.status.Set(message);
    return false;
}

bool FailAndClose(Run& run, std::string_view message) {
    Table& table = run.table;
    run.status.Set(message);
    CloseTable(table);
    return false;
}

bool FailAndClose(Run& run, const StoreResult& failure) {
    CloseTable(run.table);
    ShowFailure(run, failure);
    return false;
}

// What the change under the record lock found.
enum class ModifyOutcome : std::uint8_t {
    NotRead,          // the record could not be read; the failure says why
    PasswordInvalid,  // left as it was
    Unsure,           // left as it was: whether it is held could not be told
    Rewritten,        // the edited values written over it
};

// Checks the submitted password against the entry as it is under its lock
// and writes the edited values over it in the same step, so that an
// operator's hide (which empties the password) or another visitor's change
// that comes first is what this one is checked against, never undone by
// it. The page after it is the record page on success, the entry form with
// the submitted values to send again when the password does not match or
// the write fails, and the error page when the entry cannot be read.
//
// With new entries held, every edit of a shown entry is written held; with
// suspicious entries held, an edit that breaks a rule (found: those decided
// before the table was opened) is. Either is noted in the held list first,
// under the record's lock.
bool RewriteEntry(Run& run, const GuestEntry& submitted, std::int32_t posted, HeldReasons found) {
    Table& table = run.table;
    if (!OpenTableWithEntries(run))
        return false;
    if (!IsInTable(posted, table.recordCount))
        return FailAndClose(run, "Page Number Not Valid");
    const auto number = static_cast<std::uint32_t>(posted);
    // Looked for before the record's lock is taken: the walk's shared lock
    // would take that lock's place.
    const HeldReasons reasons = run.settings.holdSuspect
                                    ? found | RepeatedCommentReason(table, submitted, number)
                                    : HeldReasons{0};
    if (StoreResult readable = AwaitRecordReadable(table, number); !readable)
        return FailAndClose(run, readable);
    GuestEntry edited = submitted;
    GetDateTimeText(FieldValue(edited, DateField), FieldValue(edited, TimeField));
    char* submittedPassword = FieldValue(edited, PasswordField);
    ModifyOutcome outcome = ModifyOutcome::NotRead;
    std::string_view refusal = "Password Invalid";
    bool held = false;
    GuestEntry stored;
    const StoreResult changed = ChangeRecord(table, number, stored, [&](GuestEntry& read) {
        if (!SubmittedPasswordMatches(FieldValue(read, PasswordField), submittedPassword)) {
            outcome = ModifyOutcome::PasswordInvalid;
            return false;
        }
        // A held entry is rewritten held: editing it must not publish it.
        const HeldLookup lookup = HeldStateOf(table, number, read.deletionFlag, run.lockWait);
        // A held list that cannot be read or written refuses the edit
        // with its message, logged as the refusal is decided.
        if (lookup.state == HeldState::Unknown) {
            outcome = ModifyOutcome::Unsure;
            LogFailure(lookup.failure);
            refusal = lookup.failure.Failure();
            return false;
        }
        held = lookup.state == HeldState::Held;
        // With new entries held, every edit waits for approval again: what
        // the operator approved is never replaced by what nobody reviewed.
        if (!held && (run.settings.holdNew || reasons != 0)) {
            if (StoreResult noted = HoldEditedEntry(table, number, reasons, run.lockWait); !noted) {
                outcome = ModifyOutcome::Unsure;
                LogFailure(noted);
                refusal = noted.Failure();
                return false;
            }
            held = true;
        }
        read = edited;
        if (held)
            MarkDeleted(read);
        else
            Reinstate(read);
        // Noted before the write, under the entry's lock: an edit cut short
        // after it is told as the entry then stands, never left untold.
        NoteChangeForOperator(table, run.settings.notify, NoticeKind::Edit, number, run.lockWait);
        outcome = ModifyOutcome::Rewritten;
        return true;
    });
    CloseTable(table);
    if (outcome == ModifyOutcome::NotRead) {
        ShowFailure(run, changed);
        return false;
    }
    if (outcome == ModifyOutcome::Rewritten && changed) {
        table.currentRecord = number;
        // The entry as the table now holds it, as a later Read shows it.
        TakeRecordValues(table, stored);
        run.status.Set(held ? AwaitsApprovalMessage : "Ready");
        WriteRecordPage(run.status.Text(), {stored, number, table.recordCount});
        return true;
    }
    if (changed)
        run.status.Set(refusal);
    else
        ShowFailure(run, changed);
    WriteEntryForm(run.status.Text(), {edited, number, table.recordCount}, EntryFormMode::Modify);
    return true;
}

}  // namespace

bool UpdateCommand(Run& run) {
    Table& table = run.table;
    std::int32_t number = 0;
    if (!ReadRecordNumber(run.request.form, number))
        return Fail(run, "Invalid Number");
    if (!OpenTableWithEntries(run))
        return false;
    if (!IsInTable(number, table.recordCount))
        return FailAndClose(run, "Page Number Not Valid");
    GuestEntry entry;
    if (StoreResult read = ReadRecord(table, static_cast<std::uint32_t>(number), entry); !read)
        return FailAndClose(run, read);
    CloseTable(table);
    // A deleted entry is withdrawn from the list, the record page and the
    // search alike, so the form does not show its values either. Its owner
    // reinstates it on the delete page first; MODIFY still revives it.
    if (entry.deletionFlag == DeletedRecordFlag)
        return Fail(run,
                    HiddenEntryStatus(table, static_cast<std::uint32_t>(number), run.lockWait));

    table.currentRecord = static_cast<std::uint32_t>(number);
    // The stored password never leaves the server.
    FieldValue(entry, PasswordField)[0] = '\0';
    run.status.Set("Ready");
    WriteEntryForm(run.status.Text(), {entry, table.currentRecord, table.recordCount},
                   EntryFormMode::Modify);
    return true;
}

bool ModifyCommand(Run& run) {
    Table& table = run.table;
    std::int32_t number = 0;
    if (!ReadRecordNumber(run.request.form, number) || number == 0)
        return Fail(run, "Invalid Number");
    // A form shown again below carries the same RECORD.
    table.currentRecord = static_cast<std::uint32_t>(number);

    GuestEntry entry;
    EntryCheckResult check = CaptureAndCheckEntry(run.request.form, entry);
    if (check.outcome == EntryCheck::FieldMissing)
        return Fail(run, "Form Invalid");
    if (check.outcome == EntryCheck::RequiredFieldEmpty) {
        ReportRequiredField(run, check.fieldIndex);
        WriteEntryForm(run.status.Text(), {entry, table.currentRecord, table.recordCount},
                       EntryFormMode::Modify);
        return true;
    }

    if (RefuseBlockedEntry(run, entry, EntryFormMode::Modify))
        return true;

    const HeldReasons found =
        run.settings.holdSuspect ? JudgeEntryAlone(run.table, entry, run.settings) : HeldReasons{0};
    return RewriteEntry(run, entry, number, found);
}
