#include "commands/held_entry.h"

#include <array>

#include "commands/guest_table.h"
#include "store/program_path.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

HeldList OpenHeldList(const Table& table, HeldListUse use, LockWaitAllowance& lockWait) {
    std::array<char, PathCapacity + 1> path{};
    BuildSiblingPath(table, path, HeldListExtension);
    std::array<char, PathCapacity + 1> logPath{};
    BuildSiblingPath(table, logPath, ".ERR");
    return HeldList::Open(path.data(), logPath.data(), use, lockWait.Deadline());
}

// As the operator's reject leaves an entry: marked deleted, and with no
// password to open it with.
bool StripEntry(Table& table) {
    table.deletionFlag = DeletedRecordFlag;
    FieldValue(table, PasswordField)[0] = '\0';
    return true;
}

}  // namespace

HeldSigning HeldSigning::Begin(Run& run) {
    HeldSigning signing;
    if (run.settings.holdNew)
        signing.list_.emplace(OpenHeldList(run.table, HeldListUse::Change, run.lockWait));
    return signing;
}

char HeldSigning::RecordFlag() const {
    return list_ ? DeletedRecordFlag : LiveRecordFlag;
}

std::string_view HeldSigning::PageStatus() const {
    return list_ ? AwaitsApprovalMessage : "Ready";
}

bool HeldSigning::Note(Table& table, std::uint32_t n) {
    if (!list_ || list_->Add(n))
        return true;
    // Should the strip fail as well, the store has logged it; the signing
    // fails with the list's message either way.
    const StoreResult stripped =
        ChangeRecord(table, n, [](Table& read) { return StripEntry(read); });
    static_cast<void>(stripped);
    return false;
}

bool HeldEdit::Begin(const Table& table, std::uint32_t n, std::int16_t deletionFlag,
                     LockWaitAllowance& lockWait) {
    if (ReadEnvValue("MARROWBY_HOLD_NEW") != "1") {
        const HeldLookup lookup = HeldStateOf(table, n, deletionFlag, lockWait);
        failure_ = lookup.failure;
        held_ = listed_ = lookup.state == HeldState::Held;
        return lookup.state != HeldState::Unknown;
    }
    list_.emplace(OpenHeldList(table, HeldListUse::Change, lockWait));
    if (!list_->Ready()) {
        failure_ = list_->Failure();
        return false;
    }
    held_ = true;
    listed_ = list_->Names(n);
    return true;
}

bool HeldEdit::Note(Table& table, std::uint32_t n) {
    if (!list_ || listed_)
        return true;
    if (list_->Add(n)) {
        listed_ = true;
        return true;
    }
    failure_ = list_->Failure();
    const StoreResult stripped =
        ChangeRecord(table, n, [](Table& read) { return StripEntry(read); });
    static_cast<void>(stripped);
    return false;
}

HeldLookup HeldStateOf(const Table& table, std::uint32_t n, std::int16_t deletionFlag,
                       LockWaitAllowance& lockWait) {
    if (deletionFlag != DeletedRecordFlag)
        return {};
    const HeldList list = OpenHeldList(table, HeldListUse::Read, lockWait);
    if (!list.Ready())
        return {HeldState::Unknown, list.Failure()};
    return {list.Names(n) ? HeldState::Held : HeldState::NotHeld, {}};
}

std::string_view HiddenEntryStatus(const Table& table, std::uint32_t n,
                                   LockWaitAllowance& lockWait) {
    return HeldStateOf(table, n, DeletedRecordFlag, lockWait).state == HeldState::Held
               ? AwaitsApprovalMessage
               : DeletedRecordMessage;
}
