#include "commands/held_entry.h"

#include <array>

#include "commands/guest_table.h"
#include "request/cgi_environment.h"
#include "store/program_path.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

HeldList OpenHeldList(HeldListUse use, LockWaitAllowance& lockWait) {
    std::array<char, PathCapacity + 1> path{};
    BuildSiblingPath(path, HeldListExtension);
    return HeldList::Open(path.data(), use, lockWait.Deadline());
}

// As the operator's reject leaves an entry: marked deleted, and with no
// password to open it with.
bool StripEntry(std::uint16_t slot) {
    TableSlots[slot].deletionFlag = DeletedRecordFlag;
    FieldValue(slot, PasswordField)[0] = '\0';
    return true;
}

}  // namespace

HeldSigning HeldSigning::Begin(LockWaitAllowance& lockWait) {
    HeldSigning signing;
    if (ReadEnvValue("MARROWBY_HOLD_NEW") == "1")
        signing.list_.emplace(OpenHeldList(HeldListUse::Change, lockWait));
    return signing;
}

char HeldSigning::RecordFlag() const {
    return list_ ? DeletedRecordFlag : LiveRecordFlag;
}

std::string_view HeldSigning::PageStatus() const {
    return list_ ? AwaitsApprovalMessage : "Ready";
}

bool HeldSigning::Note(std::uint16_t slot, std::uint32_t n) {
    if (!list_ || list_->Add(n))
        return true;
    // Should the strip fail as well, the store has logged it; the signing
    // fails with the list's message either way.
    const StoreResult stripped =
        ChangeRecord(slot, n, [](std::uint16_t read) { return StripEntry(read); });
    static_cast<void>(stripped);
    return false;
}

HeldLookup HeldStateOf(std::uint32_t n, std::int16_t deletionFlag, LockWaitAllowance& lockWait) {
    if (deletionFlag != DeletedRecordFlag)
        return {};
    const HeldList list = OpenHeldList(HeldListUse::Read, lockWait);
    if (!list.Ready())
        return {HeldState::Unknown, list.Failure()};
    return {list.Names(n) ? HeldState::Held : HeldState::NotHeld, {}};
}

std::string_view HiddenEntryStatus(std::uint32_t n, LockWaitAllowance& lockWait) {
    return HeldStateOf(n, DeletedRecordFlag, lockWait).state == HeldState::Held
               ? AwaitsApprovalMessage
               : DeletedRecordMessage;
}
