/*
 * Decides whether a new signing stays hidden until approval, lists it, and tells held records from
 * deleted ones. A signing runs Begin, Judge, the append with RecordFlag, then Note, and its
 * HeldSigning object owns the open list throughout. Edits and lookups open a list of their own for
 * a single call.
 */
#include "commands/held_entry.h"

#include <array>

#include "commands/guest_table.h"
#include "commands/suspicious_entry.h"
#include "guestbook/run.h"
#include "store/entry_state.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

HeldList OpenHeldList(const Table& table, HeldListUse use, LockWaitAllowance& lockWait) {
    return HeldList::Open(table.files, use, lockWait.Deadline());
}

}  // namespace

HeldSigning HeldSigning::Begin(Run& run) {
    HeldSigning signing;
    signing.holdsEvery_ = run.settings.holdNew;
    signing.judges_ = run.settings.holdSuspect;
    // With both settings off, list_ stays empty and failure_ stays done, so Ready() is true and
    // Note does nothing.
    if (signing.holdsEvery_ || signing.judges_) {
        signing.list_.emplace(OpenHeldList(run.table, HeldListUse::Change, run.lockWait));
        signing.failure_ = signing.list_->Result();
    }
    return signing;
}

void HeldSigning::Judge(Table& table, const GuestEntry& entry, HeldReasons found) {
    if (judges_)
        reasons_ = found | RepeatedCommentReason(table, entry, 0);
}

// Call after Judge: with judges_ alone, reasons_ of 0 gives the live flag, while holdsEvery_ marks
// the record deleted even when reasons_ is 0.
char HeldSigning::RecordFlag() const {
    return Holds() ? DeletedRecordFlag : LiveRecordFlag;
}

std::string_view HeldSigning::PageStatus() const {
    return Holds() ? AwaitsApprovalMessage : "Ready";
}

bool HeldSigning::Note(Table& table, std::uint32_t n) {
    // The list can be open for an entry that broke no rule; that entry is live and must not be
    // listed.
    if (!list_ || !Holds())
        return true;
    failure_ = list_->Add(n, reasons_);
    if (failure_)
        return true;
    // The signing fails with the list's message; a strip that fails as
    // well is logged after the list's failure.
    GuestEntry read;
    failure_.Then(ChangeRecord(table, n, read, [](GuestEntry& entry) {
        // As the operator's hide leaves it: nobody reinstates it.
        Hide(entry);
        return true;
    }));
    return false;
}

StoreResult HoldEditedEntry(const Table& table, std::uint32_t n, HeldReasons reasons,
                            LockWaitAllowance& lockWait) {
    HeldList list = OpenHeldList(table, HeldListUse::Change, lockWait);
    if (!list.Ready())
        return list.Result();
    return list.Add(n, reasons);
}

HeldLookup HeldStateOf(const Table& table, std::uint32_t n, std::int16_t deletionFlag,
                       LockWaitAllowance& lockWait) {
    if (deletionFlag != DeletedRecordFlag)
        return {};
    const HeldList list = OpenHeldList(table, HeldListUse::Read, lockWait);
    if (!list.Ready())
        return {HeldState::Unknown, list.Result()};
    return {list.Names(n) ? HeldState::Held : HeldState::NotHeld, {}};
}

std::string_view HiddenEntryStatus(const Table& table, std::uint32_t n,
                                   LockWaitAllowance& lockWait) {
    // Passing DeletedRecordFlag makes HeldStateOf consult the list instead of returning NotHeld at
    // once.
    const HeldLookup lookup = HeldStateOf(table, n, DeletedRecordFlag, lockWait);
    // An unreadable list shows the entry as deleted, and is logged.
    LogFailure(lookup.failure);
    return lookup.state == HeldState::Held ? AwaitsApprovalMessage : DeletedRecordMessage;
}
