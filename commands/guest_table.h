// What the commands that work on existing entries share about the
// guestbook table: opening it when there must be an entry to work on, and
// record numbers that wrap round it.
#pragma once

#include <cstdint>
#include <string_view>

#include "guestbook/run.h"
#include "store/store_result.h"

struct Table;

inline constexpr std::string_view EmptyTableMessage = "No Records - Database Empty";
// The status of a record marked deleted, wherever one is met.
inline constexpr std::string_view DeletedRecordMessage = "Page Record Marked Deleted";

// True with the table open on the table and holding at least one record. False with
// the table closed and the reason in the run's status: the store's own failure,
// or EmptyTableMessage for a table without records.
bool OpenTableWithEntries(Run& run);

// Reads record n as any reader does, waiting for a write of it under way:
// a record another run holds locked past the store's bound is refused as
// unreadable, before a change queues for its lock. What it read is not
// kept.
StoreResult AwaitRecordReadable(Table& table, std::uint32_t n);

// Record n of a table of recordCount records (at least 1), wrapped round:
// 0, what Back on record 1 posts, is the last record, and any number past
// the last, such as what Next on it posts, is the first.
std::uint32_t WrapRecordNumber(std::uint32_t n, std::uint32_t recordCount);
