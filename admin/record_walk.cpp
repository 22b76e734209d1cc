/*
 * Reads entries by number and prepares a table for commands that change numbered entries.
 * WalkRecords and other single reads go through ReadEntry, which renews the shared lock allowance
 * before it touches the store. OpenNumberedEntries does its checks from cheapest to dearest:
 * words, then numbers, then the table and its count.
 */
#include "admin/record_walk.h"

#include <string>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/table_target.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

// One allowance serves the whole process, made on the first call; RenewLockWait resets this same
// object.
LockWaitAllowance& ToolLockWait() {
    static LockWaitAllowance allowance;
    return allowance;
}

void RenewLockWait() {
    ToolLockWait().Renew();
}

ToolResult ReadEntry(Table& table, std::uint32_t n, GuestEntry& entry) {
    RenewLockWait();
    const StoreResult read = ReadRecord(table, n, entry);
    if (read)
        return ToolResult::Done();
    return ToolResult::CouldNot(
        "entry " + std::to_string(n) + " could not be read: " + std::string(read.Failure()), read);
}

ToolResult WalkRecords(Table& table, std::uint32_t after,
                       const std::function<void(std::uint32_t, const GuestEntry&)>& visit) {
    const std::uint32_t count = table.recordCount;
    GuestEntry entry;
    // The n > after test stops the walk when n wraps to 0, either at the start, with after at
    // 4294967295, or past a count that high.
    for (std::uint32_t n = after + 1; n > after && n <= count; ++n) {
        if (ToolResult read = ReadEntry(table, n, entry); !read)
            return read;
        // The same entry object is filled again for the next record, so a visitor must copy what
        // it wants to keep.
        visit(n, entry);
    }
    return ToolResult::Done();
}

ToolResult AllCounted(const Table& table, const std::vector<std::uint32_t>& numbers) {
    const std::uint32_t count = table.recordCount;
    for (std::uint32_t n : numbers) {
        if (n > count) {
            return ToolResult::CouldNot("there is no entry " + std::to_string(n) +
                                        ": the table counts " + std::to_string(count) +
                                        "; nothing was changed");
        }
    }
    return ToolResult::Done();
}

std::string EntryWord(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " entry" : " entries");
}

ToolResult OpenNumberedEntries(const AdminInvocation& invocation, std::string_view verb,
                               std::span<const std::string_view> words, Table& table,
                               std::vector<std::uint32_t>& numbers) {
    if (words.empty())
        return ToolResult::UsageError(verb, "give at least one entry number");
    // Parsed before the table is opened, so a mistyped number never touches the file.
    if (ToolResult read = ParseRecordNumbers(verb, words, numbers); !read)
        return read;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::ReadWrite);
        !opened)
        return opened;
    // Callers get an open table only with Done, so it is closed here before the failure is
    // returned.
    if (ToolResult counted = AllCounted(table, numbers); !counted) {
        CloseTable(table);
        return counted;
    }
    return ToolResult::Done();
}
