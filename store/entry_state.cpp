/*
 * Reads an entry's state from its deletion flag, its password and the held numbers, and changes it
 * by editing the entry in memory; storing the result is left to the caller.
 */
#include "store/entry_state.h"

#include <algorithm>

#include "text/ascii_text.h"

EntryState RecordState(const GuestEntry& entry) {
    if (entry.deletionFlag != DeletedRecordFlag)
        return EntryState::Live;
    // A password of blanks is no password.
    return WithoutTrailingBlanks(FieldValue(entry, PasswordField)).empty() ? EntryState::Hidden
                                                                           : EntryState::Deleted;
}

EntryState StateOf(const GuestEntry& entry, std::uint32_t n, std::span<const std::uint32_t> held) {
    // The flag is tested first, so a live entry whose number is listed still counts as live.
    if (entry.deletionFlag == DeletedRecordFlag && std::binary_search(held.begin(), held.end(), n))
        return EntryState::Held;
    return RecordState(entry);
}

void MarkDeleted(GuestEntry& entry) {
    entry.deletionFlag = DeletedRecordFlag;
}

void Reinstate(GuestEntry& entry) {
    entry.deletionFlag = LiveRecordFlag;
}

void Hide(GuestEntry& entry) {
    MarkDeleted(entry);
    Reject(entry);
}

void Reject(GuestEntry& entry) {
    // An empty first byte is enough: the record encoder then stores the value as all blanks.
    FieldValue(entry, PasswordField)[0] = '\0';
}
