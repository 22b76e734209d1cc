#include "commands/blocked_entry.h"

#include "guestbook/run.h"
#include "store/block_list.h"

bool RefuseBlockedEntry(Run& run, EntryFormMode mode) {
    Table& table = run.table;
    if (!EntryHoldsBlockedText(table))
        return false;
    run.status.Set("Entry Refused");
    WriteEntryForm(run.status.Text(), table, mode);
    return true;
}
