/*
 * Answers a blocked entry with its own form, setting the status before the form reads it.
 */
#include "commands/blocked_entry.h"

#include "request/run_state.h"
#include "store/block_list.h"

bool RefuseBlockedEntry(Run& run, std::uint16_t slot, EntryFormMode mode) {
    if (!EntryHoldsBlockedText(slot))
        return false;
    run.status.Set("Entry Refused");
    WriteEntryForm(run.status.Text(), slot, mode);
    return true;
}
