/*
 * Leaves the table open only when it has an entry to work on, and gives callers a trial read and
 * in-range record numbers.
 */
#include "commands/guest_table.h"

#include "request/run_state.h"
#include "store/record_access.h"
#include "store/table_slot.h"

std::uint16_t OpenTableWithEntries(Run& run, std::uint16_t slot) {
    if (StoreResult opened = OpenTable(slot); !opened) {
        run.status.Set(opened.Failure());
        return 0;
    }
    if (TableSlots[slot].recordCount == 0) {
        CloseTable(slot);
        run.status.Set(EmptyTableMessage);
        return 0;
    }
    return 1;
}

StoreResult AwaitRecordReadable(std::uint16_t slot, std::uint32_t n) {
    TableSlot& table = TableSlots[slot];
    // The read goes through the slot's own buffer, so its record is put back whether or not the
    // read succeeds.
    const GuestRecord kept = table.record;
    StoreResult read = ReadRecord(slot, n);
    table.record = kept;
    return read;
}

std::uint32_t WrapRecordNumber(std::uint32_t n, std::uint32_t recordCount) {
    // Of 5 records, 0 gives 5 and 6 gives 1.
    if (n == 0)
        return recordCount;
    if (n > recordCount)
        return 1;
    return n;
}
