// Records read many at a time, for a walk that looks at one value of each:
// the search. One read takes a stretch of records, copied as the store's
// readers copy (a record another run is writing is waited for and copied
// whole), and the search looks through the copy without a call per record.
#pragma once

#include <cstdint>

#include "store/field_scan.h"

struct RecordStretch {
    const char* bytes = nullptr;  // the first record's flag byte
    std::uint32_t first = 0;      // its record number
    std::uint32_t count = 0;      // records in the stretch
};

// Reads the header again, so that records other runs have appended since
// the table was opened are walked too; a header that cannot be read leaves
// the counts from before.
void RefreshRecordCount(std::uint16_t slot);

// The most records one stretch of the slot's table holds (at least one),
// with the record length the header last read gave.
std::uint32_t StretchCapacity(std::uint16_t slot);

// Reads count records (at most StretchCapacity) from record first on, in
// one read, at the positions the header last read gives them. Bytes past
// the end of the file read as NULs: a live record with empty values, as a
// read of that record alone gives it. Records whose place lies beyond the
// file's 32-bit positions are left out of the stretch; when the first one
// is, the read fails as positioning on it does. The bytes stay valid until
// the next stretch is read.
std::uint16_t ReadRecordStretch(std::uint16_t slot, std::uint32_t first, std::uint32_t count,
                                RecordStretch& stretch);

// Where field's value lies in the slot's records as a stretch holds them.
RecordLayout StretchLayout(std::uint16_t slot, std::uint16_t field);
