// Reading the table's records one after another on table, as the
// guestbook's list does: the counted records, each read through the store.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/tool_result.h"
#include "platform/file_locks.h"
#include "store/table_layout.h"

struct AdminInvocation;

struct Table;

// Reads records after + 1 to the count the header held when the walk
// began, and hands each number to visit with the entry read. Records appended during the walk are
// left for the next one. Fails naming the record that could not be read; the walk stops there.
ToolResult WalkRecords(Table& table, std::uint32_t after,
                       const std::function<void(std::uint32_t, const GuestEntry&)>& visit);

// A visitor's run may wait the store's bound for other runs' locks in all;
// the tool reads and changes many entries in one run, so each entry gets
// that bound of its own, as if a run of its own.
void RenewLockWait();
// The allowance the tool's waits for other runs' locks draw on; the table
// is given it when it is set up.
LockWaitAllowance& ToolLockWait();

// Reads record n into entry, or says why not.
ToolResult ReadEntry(Table& table, std::uint32_t n, GuestEntry& entry);

// Done when every number names an entry the open table counts; otherwise fails naming the first
// that does not, for a command that then changes nothing.
ToolResult AllCounted(const Table& table, const std::vector<std::uint32_t>& numbers);

// The start every change of numbered entries shares: the numbers read from
// words (at least one), TABLE opened for writing, every number counted by it.
// Done with the table open; otherwise why not, and the table closed.
ToolResult OpenNumberedEntries(const AdminInvocation& invocation, std::string_view verb,
                               std::span<const std::string_view> words, Table& table,
                               std::vector<std::uint32_t>& numbers);

// "1 entry", "3 entries".
std::string EntryWord(std::size_t count);
