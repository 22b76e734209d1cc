#include "commands/guest_table.h"

#include "request/run_state.h"
#include "store/record_access.h"
#include "store/table_slot.h"

std::uint16_t OpenTableWithEntries(std::uint16_t slot) {
    if (OpenTable(slot) == 0) {
        SetStatusText(LastErrorView());
        return 0;
    }
    if (TableSlots[slot].recordCount == 0) {
        CloseTable(slot);
        SetStatusText(EmptyTableMessage);
        return 0;
    }
    return 1;
}

std::uint32_t WrapRecordNumber(std::uint32_t n, std::uint32_t recordCount) {
    if (n == 0)
        return recordCount;
    if (n > recordCount)
        return 1;
    return n;
}
