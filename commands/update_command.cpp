#include "commands/update_command.h"

#include <optional>

#include "commands/blocked_entry.h"
#include "commands/entry_capture.h"
#include "commands/guest_table.h"
#include "commands/held_entry.h"
#include "commands/password_check.h"
#include "datetime/date_time_text.h"
#include "pages/entry_form.h"
#include "pages/record_page.h"
#include "request/form_values.h"
#include "request/run_state.h"
#include "store/dbase_record.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

// The posted RECORD as a number; false when RECORD is absent or empty.
bool ReadRecordNumber(std::int32_t& number) {
    const std::optional<std::int32_t> posted = ReadFormInteger("RECORD");
    if (!posted)
        return false;
    number = *posted;
    return true;
}

// A record number the table holds; a negative number never does.
bool IsInTable(std::int32_t number, std::uint32_t recordCount) {
    return number >= 1 && static_cast<std::uint32_t>(number) <= recordCount;
}

std::uint16_t Fail(std::string_view message) {
    SetStatusText(message);
    return 0;
}

std::uint16_t FailAndClose(std::uint16_t slot, std::string_view message) {
    SetStatusText(message);
    CloseTable(slot);
    return 0;
}

// The second view of the table lives on the error log's slot, whose
// failures the store neither logs nor names, so the visitor would be shown
// an empty message. The failing step is met again on the guest slot, which
// does both; the page that follows is the error page, so the edited values
// in its buffer are no longer needed.
std::uint16_t ReportSecondViewFailure(std::uint16_t slot, std::int32_t number) {
    std::uint16_t result = OpenTable(slot);
    if (result == 1) {
        result = ReadRecord(slot, static_cast<std::uint32_t>(number));
        CloseTable(slot);
    }
    return Fail(result == 0 ? LastErrorView() : "File Record Read Error");
}

// Reads the stored entry on the second view of the table, so the edited
// values in the slot's buffer stay as submitted, and compares its password
// with the submitted one. 1 when the comparison was made, its outcome in
// passwordMatches; 0 with the message in StatusText when it could not be.
std::uint16_t CheckStoredPassword(std::uint16_t slot, std::int32_t number, bool& passwordMatches) {
    DefineTable(WorkSlot);
    if (OpenTable(WorkSlot) == 0)
        return ReportSecondViewFailure(slot, number);
    const TableSlot& stored = TableSlots[WorkSlot];
    if (stored.recordCount == 0)
        return FailAndClose(WorkSlot, EmptyTableMessage);
    if (!IsInTable(number, stored.recordCount))
        return FailAndClose(WorkSlot, "Page Number Not Valid");
    if (ReadRecord(WorkSlot, static_cast<std::uint32_t>(number)) == 0) {
        CloseTable(WorkSlot);
        return ReportSecondViewFailure(slot, number);
    }
    passwordMatches = SubmittedPasswordMatches(FieldValue(WorkSlot, PasswordField),
                                               FieldValue(slot, PasswordField));
    CloseTable(WorkSlot);
    return 1;
}

// Writes the edited values over the entry; the page after it is the record
// page on success and the entry form, to send again, on failure.
// A held entry is rewritten held, and the page says it still awaits
// approval.
void RewriteEntry(std::uint16_t slot, std::uint32_t number, bool held) {
    TableSlot& table = TableSlots[slot];
    if (OpenTable(slot) == 0) {
        SetStatusText(LastErrorView());
        WriteEntryForm(slot, EntryFormMode::Modify);
        return;
    }
    GetDateTimeText(FieldValue(slot, DateField), FieldValue(slot, TimeField));
    table.deletionFlag = held ? DeletedRecordFlag : LiveRecordFlag;
    if (WriteRecord(slot, 0, number) == 1) {
        table.currentRecord = number;
        // The entry as the table now holds it, as a later Read shows it.
        TakeRecordValues(slot);
        SetStatusText(held ? AwaitsApprovalMessage : "Ready");
        WriteRecordPage(slot);
    } else {
        SetStatusText(LastErrorView());
        WriteEntryForm(slot, EntryFormMode::Modify);
    }
    CloseTable(slot);
}

}  // namespace

std::uint16_t UpdateCommand(std::uint16_t slot) {
    std::int32_t number = 0;
    if (!ReadRecordNumber(number))
        return Fail("Invalid Number");
    if (OpenTableWithEntries(slot) == 0)
        return 0;
    TableSlot& table = TableSlots[slot];
    if (!IsInTable(number, table.recordCount))
        return FailAndClose(slot, "Page Number Not Valid");
    if (ReadRecord(slot, static_cast<std::uint32_t>(number)) == 0)
        return FailAndClose(slot, LastErrorView());
    CloseTable(slot);
    // A deleted entry is withdrawn from the list, the record page and the
    // search alike, so the form does not show its values either. Its owner
    // reinstates it on the delete page first; MODIFY still revives it.
    if (table.deletionFlag == DeletedRecordFlag)
        return Fail(HiddenEntryStatus(static_cast<std::uint32_t>(number)));

    table.currentRecord = static_cast<std::uint32_t>(number);
    // The stored password never leaves the server: the form shows one blank.
    char* password = FieldValue(slot, PasswordField);
    password[0] = ' ';
    password[1] = '\0';
    SetStatusText("Ready");
    WriteEntryForm(slot, EntryFormMode::Modify);
    return 1;
}

std::uint16_t ModifyCommand(std::uint16_t slot) {
    std::int32_t number = 0;
    if (!ReadRecordNumber(number) || number == 0)
        return Fail("Invalid Number");
    // A form shown again below carries the same RECORD.
    TableSlots[slot].currentRecord = static_cast<std::uint32_t>(number);

    EntryCheckResult check = CaptureAndCheckEntry(slot);
    if (check.outcome == EntryCheck::FieldMissing)
        return Fail("Form Invalid");
    if (check.outcome == EntryCheck::RequiredFieldEmpty) {
        ReportRequiredField(slot, check.fieldIndex);
        WriteEntryForm(slot, EntryFormMode::Modify);
        return 1;
    }

    if (RefuseBlockedEntry(slot, EntryFormMode::Modify))
        return 1;

    bool passwordMatches = false;
    if (CheckStoredPassword(slot, number, passwordMatches) == 0)
        return 0;
    if (!passwordMatches) {
        SetStatusText("Password Invalid");
        WriteEntryForm(slot, EntryFormMode::Modify);
        return 1;
    }
    const HeldLookup held =
        HeldStateOf(static_cast<std::uint32_t>(number), TableSlots[WorkSlot].deletionFlag);
    if (held.state == HeldState::Unknown) {
        SetStatusText(held.failure);
        WriteEntryForm(slot, EntryFormMode::Modify);
        return 1;
    }
    RewriteEntry(slot, static_cast<std::uint32_t>(number), held.state == HeldState::Held);
    return 1;
}
