// Records read many at a time, for a walk that looks at one value of each:
// the search. One read takes a stretch of records into a buffer, and the
// search looks through it without a call per record.
//
// A reader must never copy a record while another run rewrites it. A
// writer holds the record's lock while it writes; the walk holds the
// handle's shared read stretch (platform/store_file.h) over a block of
// records, several stretches long, while it copies any stretch of it, so no
// writer can start on one of them meanwhile, and one already at work is
// waited for, within the run's lock allowance, before the copy. The lock is
// taken once a block, so the walk makes no system call for a stretch but
// its read, and a writer waits at most while one block is copied. The
// block ends at the last record the table counts when it is locked: an
// append, which takes the next record's lock, never waits for a walk. A
// record of the block read on its own (the one the search found) is read
// under the same lock.
#pragma once

#include <cstdint>

#include "store/field_scan.h"
#include "store/store_result.h"

struct Table;

struct RecordStretch {
    const char* bytes = nullptr;  // the first record's flag byte
    std::uint32_t first = 0;      // its record number
    std::uint32_t count = 0;      // records in the stretch
};

// Where field's value lies in the table's records as a stretch holds them.
RecordLayout StretchLayout(Table& table, std::uint16_t field);

// How many records from n on, in the walk's direction, the next stretch
// may hold: no more than one read takes, and none beyond the block n lies
// in. At least one.
std::uint32_t StretchRoom(Table& table, std::uint32_t n, bool forward);

// Reads count records (at most StretchRoom) from record first on, in one
// read, at the positions the header last read gives them. Bytes past the
// end of the file read as NULs: a live record with empty values, as a read
// of that record alone gives it. Records whose place lies beyond the
// file's 32-bit positions are left out of the stretch; when the first one
// is, the read fails as positioning on it does. The bytes stay valid until
// the next stretch is read.
StoreResult ReadRecordStretch(Table& table, std::uint32_t first, std::uint32_t count,
                              RecordStretch& stretch);
