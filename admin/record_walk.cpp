#include "admin/record_walk.h"

#include <string>

#include "admin/arguments.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table_slot.h"

LockWaitAllowance& ToolLockWait() {
    static LockWaitAllowance allowance;
    return allowance;
}

void RenewLockWait() {
    ToolLockWait().Renew();
}

bool ReadEntry(std::uint32_t n) {
    RenewLockWait();
    const StoreResult read = ReadRecord(GuestSlot, n);
    if (read)
        return true;
    ReportMessage("entry " + std::to_string(n) +
                  " could not be read: " + std::string(read.Failure()));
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

bool AllCounted(const std::vector<std::uint32_t>& numbers) {
    const std::uint32_t count = TableSlots[GuestSlot].recordCount;
    for (std::uint32_t n : numbers) {
        if (n > count) {
            ReportMessage("there is no entry " + std::to_string(n) + ": the table counts " +
                          std::to_string(count) + "; nothing was changed");
            return false;
        }
    }
    return true;
}

std::string EntryWord(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}
