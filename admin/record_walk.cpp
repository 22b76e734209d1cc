#include "admin/record_walk.h"

#include <string>

#include "admin/arguments.h"
#include "store/record_access.h"
#include "store/table_slot.h"

bool ReadEntry(std::uint32_t n) {
    if (ReadRecord(GuestSlot, n) != 0)
        return true;
    ReportMessage("entry " + std::to_string(n) +
                  " could not be read: " + std::string(LastErrorView()));
    return false;
}

bool WalkRecords(std::uint32_t after, const std::function<void(std::uint32_t)>& visit) {
    const std::uint32_t count = TableSlots[GuestSlot].recordCount;
    for (std::uint32_t n = after + 1; n > after && n <= count; ++n) {
        if (!ReadEntry(n))
            return false;
        visit(n);
    }
    return true;
}
