#include "commands/blocked_entry.h"

#include "request/run_state.h"
#include "store/block_list.h"

bool RefuseBlockedEntry(Run& run, Table& table, EntryFormMode mode) {
    if (!EntryHoldsBlockedText(table))
        return false;
    run.status.Set("Entry Refused");
    WriteEntryForm(run.status.Text(), table, mode);
    return true;
}
