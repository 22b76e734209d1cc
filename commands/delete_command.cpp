#include "commands/delete_command.h"

#include <string_view>

#include "commands/guest_table.h"
#include "commands/held_entry.h"
#include "commands/password_check.h"
#include "pages/delete_page.h"
#include "pages/page_frame.h"
#include "request/form_values.h"
#include "request/run_state.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

// Every answer but a failed write is the delete page with StatusText.
std::uint16_t AnswerWithDeletePage() {
    WriteDeletePage();
    return 1;
}

std::uint16_t Refuse(std::string_view message) {
    SetStatusText(message);
    return AnswerWithDeletePage();
}

std::uint16_t RefuseAndClose(std::uint16_t slot, std::string_view message) {
    CloseTable(slot);
    return Refuse(message);
}

// The posted PAGE as a number; 0 when it is absent, empty or has no digits.
std::int32_t ReadPageNumber() {
    return ReadFormInteger("PAGE").value_or(0);
}

}  // namespace

std::uint16_t DeleteCommand(std::uint16_t slot) {
    std::int32_t page = ReadPageNumber();
    if (page == 0)
        return Refuse("Page Number Not Valid");

    // The submitted password waits in the second view's buffer while the
    // slot's own buffer receives the stored entry.
    DefineTable(WorkSlot);
    char* submittedPassword = FieldValue(WorkSlot, PasswordField);
    if (GetFormText("PASSWORD", submittedPassword, Field(WorkSlot, PasswordField).storedLength) !=
        FormValueCopied)
        return Refuse("Password Invalid");

    if (OpenTableWithEntries(slot) == 0)
        return AnswerWithDeletePage();
    TableSlot& table = TableSlots[slot];
    // A negative number counts as past the end.
    if (page < 0 || static_cast<std::uint32_t>(page) > table.recordCount)
        return RefuseAndClose(slot, "Page Number Not Valid");
    const auto number = static_cast<std::uint32_t>(page);
    if (ReadRecord(slot, number) == 0)
        return RefuseAndClose(slot, LastErrorView());
    if (!SubmittedPasswordMatches(FieldValue(slot, PasswordField), submittedPassword))
        return RefuseAndClose(slot, "Password Invalid");

    // Reinstating a held entry would approve it.
    const HeldLookup held = HeldStateOf(number, table.deletionFlag);
    switch (held.state) {
        case HeldState::Held:
            return RefuseAndClose(slot, AwaitsApprovalMessage);
        case HeldState::Unknown:
            return RefuseAndClose(slot, held.failure);
        case HeldState::NotHeld:
            break;
    }
    if (table.deletionFlag == DeletedRecordFlag) {
        SetStatusText("Page Record Marked UnDeleted");
        table.deletionFlag = LiveRecordFlag;
    } else {
        SetStatusText(DeletedRecordMessage);
        table.deletionFlag = DeletedRecordFlag;
    }
    if (WriteRecord(slot, 0, number) == 0) {
        SetStatusText(LastErrorView());
        CloseTable(slot);
        WriteErrorPage();
        return 1;
    }
    CloseTable(slot);
    return AnswerWithDeletePage();
}
