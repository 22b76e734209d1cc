#include "commands/blocked_entry.h"

#include "request/run_state.h"
#include "store/block_list.h"

bool RefuseBlockedEntry(std::uint16_t slot, EntryFormMode mode) {
    if (!EntryHoldsBlockedText(slot))
        return false;
    SetStatusText("Entry Refused");
    WriteEntryForm(slot, mode);
    return true;
}
