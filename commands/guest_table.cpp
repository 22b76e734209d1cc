/*
 * Opens the table for commands that need an existing entry, closing it again when it is empty, and
 * tests or wraps record numbers.
 */
#include "commands/guest_table.h"

#include "guestbook/run.h"
#include "store/record_access.h"
#include "store/table.h"

bool OpenTableWithEntries(Run& run) {
    Table& table = run.table;
    if (StoreResult opened = OpenTable(table, run.lockWait); !opened) {
        ShowFailure(run, opened);
        return false;
    }
    if (table.recordCount == 0) {
        CloseTable(table);
        run.status.Set(EmptyTableMessage);
        return false;
    }
    return true;
}

StoreResult AwaitRecordReadable(Table& table, std::uint32_t n) {
    GuestEntry read;
    return ReadRecord(table, n, read);
}

// With 5 records, 0 gives 5, 6 gives 1 and 3 stays 3.
std::uint32_t WrapRecordNumber(std::uint32_t n, std::uint32_t recordCount) {
    if (n == 0)
        return recordCount;
    if (n > recordCount)
        return 1;
    return n;
}
