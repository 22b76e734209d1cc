/*
 * Matches a captured entry against the block list and, on a hit, sets the status before the form
 * prints it.
 */
#include "commands/blocked_entry.h"

#include "guestbook/run.h"
#include "store/block_list.h"

bool RefuseBlockedEntry(Run& run, const GuestEntry& entry, EntryFormMode mode) {
    if (!EntryHoldsBlockedText(run.table, entry))
        return false;
    run.status.Set("Entry Refused");
    WriteEntryForm(run.status.Text(), {entry, run.table.currentRecord, run.table.recordCount},
                   mode);
    return true;
}
