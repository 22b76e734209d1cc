#include "commands/delete_command.h"

#include <array>
#include <string_view>

#include "commands/guest_table.h"
#include "commands/held_entry.h"
#include "commands/password_check.h"
#include "guestbook/run.h"
#include "pages/delete_page.h"
#include "pages/page_frame.h"
#include "request/form_values.h"
#include "store/entry_state.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// Every answer but a failed write is the delete page with the run's status.
bool AnswerWithDeletePage(Run& run) {
    WriteDeletePage(run.status.Text());
    return true;
}

bool Refuse(Run& run, std::string_view message) {
    run.status.Set(message);
    return AnswerWithDeletePage(run);
}

bool RefuseAndClose(Run& run, std::string_view message) {
    Table& table = run.table;
    CloseTable(table);
    return Refuse(run, message);
}

// The delete page with the store's failure, which is logged.
bool Refuse(Run& run, const StoreResult& failure) {
    ShowFailure(run, failure);
    return AnswerWithDeletePage(run);
}

// The posted PAGE as a number: false when it is absent, empty or has no digits.
std::int32_t ReadPageNumber(const FormList& form) {
    return ReadFormInteger(form, "PAGE").value_or(0);
}

// What the change under the record lock found.
enum class DeleteOutcome : std::uint8_t {
    NotRead,  // the record could not be read; the failure says why
    Refused,  // left as it was, for the reason given
    Toggled,  // marked deleted or reinstated, and written
};

}  // namespace

// The password is checked against the record as it is under its lock, and
// the mark toggled in the same step: an operator's hide (which empties the
// password) or another visitor's change that comes first is what this one
// is checked against, never undone by it.
bool DeleteCommand(Run& run) {
    Table& table = run.table;
    std::int32_t page = ReadPageNumber(run.request.form);
    if (page == 0)
        return Refuse(run, "Page Number Not Valid");

    std::array<char, GuestFields[PasswordField].storedLength + 1> submittedPassword{};
    if (GetFormText(run.request.form, "PASSWORD", submittedPassword.data(),
                    GuestFields[PasswordField].storedLength) != FormValue::Copied)
        return Refuse(run, "Password Invalid");

    if (!OpenTableWithEntries(run))
        return AnswerWithDeletePage(run);
    // A negative number counts as past the end.
    if (page < 0 || static_cast<std::uint32_t>(page) > table.recordCount)
        return RefuseAndClose(run, "Page Number Not Valid");
    const auto number = static_cast<std::uint32_t>(page);
    if (StoreResult readable = AwaitRecordReadable(table, number); !readable) {
        CloseTable(table);
        return Refuse(run, readable);
    }

    DeleteOutcome outcome = DeleteOutcome::NotRead;
    std::string_view refusal = "Password Invalid";
    GuestEntry entry;
    const StoreResult changed = ChangeRecord(table, number, entry, [&](GuestEntry& read) {
        if (!SubmittedPasswordMatches(FieldValue(read, PasswordField), submittedPassword.data())) {
            outcome = DeleteOutcome::Refused;
            return false;
        }
        // Reinstating a held entry would approve it.
        const HeldLookup held = HeldStateOf(table, number, read.deletionFlag, run.lockWait);
        // A held list that cannot be read refuses the change with its
        // message, logged as the refusal is decided.
        if (held.state != HeldState::NotHeld) {
            outcome = DeleteOutcome::Refused;
            LogFailure(held.failure);
            refusal =
                held.state == HeldState::Held ? AwaitsApprovalMessage : held.failure.Failure();
            return false;
        }
        if (RecordState(read) == EntryState::Live)
            MarkDeleted(read);
        else
            Reinstate(read);
        outcome = DeleteOutcome::Toggled;
        return true;
    });
    CloseTable(table);
    switch (outcome) {
        case DeleteOutcome::NotRead:
            return Refuse(run, changed);
        case DeleteOutcome::Refused:
            return changed ? Refuse(run, refusal) : Refuse(run, changed);
        case DeleteOutcome::Toggled:
            break;
    }
    if (!changed) {
        ShowFailure(run, changed);
        WriteErrorPage(run.status.Text());
        return true;
    }
    return Refuse(run, entry.deletionFlag == DeletedRecordFlag ? DeletedRecordMessage
                                                               : "Page Record Marked UnDeleted");
}
