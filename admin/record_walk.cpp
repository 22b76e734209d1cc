#include "admin/record_walk.h"

#include <string>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/table_target.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

LockWaitAllowance& ToolLockWait() {
    static LockWaitAllowance allowance;
    return allowance;
}

void RenewLockWait() {
    ToolLockWait().Renew();
}

bool ReadEntry(Table& table, std::uint32_t n, GuestEntry& entry) {
    RenewLockWait();
    const StoreResult read = ReadRecord(table, n, entry);
    if (read)
        return true;
    ReportMessage("entry " + std::to_string(n) +
                  " could not be read: " + std::string(read.Failure()));
    return false;
}

bool WalkRecords(Table& table, std::uint32_t after,
                 const std::function<void(std::uint32_t, const GuestEntry&)>& visit) {
    const std::uint32_t count = table.recordCount;
    GuestEntry entry;
    for (std::uint32_t n = after + 1; n > after && n <= count; ++n) {
        if (!ReadEntry(table, n, entry))
            return false;
        visit(n, entry);
    }
    return true;
}

bool AllCounted(const Table& table, const std::vector<std::uint32_t>& numbers) {
    const std::uint32_t count = table.recordCount;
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

int OpenNumberedEntries(const AdminInvocation& invocation, std::string_view verb,
                        std::span<const std::string_view> words, Table& table,
                        std::vector<std::uint32_t>& numbers) {
    if (words.empty())
        return ReportUsageError(verb, "give at least one entry number");
    if (!ParseRecordNumbers(verb, words, numbers))
        return ExitUsage;
    if (const int opened = OpenTargetTable(table, invocation.tablePath, TableAccess::ReadWrite);
        opened != ExitDone)
        return opened;
    if (!AllCounted(table, numbers)) {
        CloseTable(table);
        return ExitCouldNot;
    }
    return ExitDone;
}
