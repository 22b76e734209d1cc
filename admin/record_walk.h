// Reading the table's records one after another on GuestSlot, as the
// guestbook's list does: the counted records, each read through the store.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/file_locks.h"

// Reads records after + 1 to the count the header held when the walk
// began, and hands each number to visit with the record in the slot's
// buffer. Records appended during the walk are left for the next one.
// False after a message naming the record that could not be read; the
// walk stops there.
bool WalkRecords(std::uint32_t after, const std::function<void(std::uint32_t)>& visit);

// A visitor's run may wait the store's bound for other runs' locks in all;
// the tool reads and changes many entries in one run, so each entry gets
// that bound of its own, as if a run of its own.
void RenewLockWait();
// The allowance the tool's waits for other runs' locks draw on; the table
// slots are given it when they are set up.
LockWaitAllowance& ToolLockWait();

// Reads record n into GuestSlot's buffer; false after a message.
bool ReadEntry(std::uint32_t n);

// True when every number names an entry the table open on GuestSlot
// counts; false after a message naming the first that does not, for a
// command that then changes nothing.
bool AllCounted(const std::vector<std::uint32_t>& numbers);

// "1 entry", "3 entries".
std::string EntryWord(std::size_t count);
