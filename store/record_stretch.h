// Records read many at a time, for a walk that looks at one value of each:
// the search. One read takes a stretch of records into a buffer, and the
// search looks through it without a call per record.
//
// A reader must never copy a record while another run rewrites it. A
// writer holds the record's lock while it writes; the walk holds a shared
// lock over a block of records (several stretches) while it copies any
// stretch of it, so no writer can start on one of them meanwhile, and one
// already at work is waited for, within the run's lock allowance, before
// the copy. The lock is taken once a block, so the walk makes no system
// call for a stretch but its read, and a writer waits at most while one
// block is copied. The block ends at the last record the table counts when
// it is locked: an append, which takes the next record's lock, never waits
// for a walk.
#pragma once

#include <cstdint>

#include "store/field_scan.h"
#include "store/store_result.h"

struct RecordStretch {
    const char* bytes = nullptr;  // the first record's flag byte
    std::uint32_t first = 0;      // its record number
    std::uint32_t count = 0;      // records in the stretch
};

// Reads the header again, so that records other runs have appended since
// the table was opened are walked too; a header that cannot be read leaves
// the counts from before.
void RefreshRecordCount(std::uint16_t slot);

// Where field's value lies in the slot's records as a stretch holds them.
RecordLayout StretchLayout(std::uint16_t slot, std::uint16_t field);

class StretchReader {
  public:
    explicit StretchReader(std::uint16_t slot) : slot_(slot) {}
    StretchReader(const StretchReader&) = delete;
    StretchReader& operator=(const StretchReader&) = delete;
    ~StretchReader() { Release(); }

    // How many records from n on, in the walk's direction, the next
    // stretch may hold: no more than one read takes, and none beyond the
    // block n lies in. At least one.
    std::uint32_t Room(std::uint32_t n, bool forward) const;

    // Reads count records (at most Room) from record first on, in one
    // read, at the positions the header last read gives them. Bytes past
    // the end of the file read as NULs: a live record with empty values, as
    // a read of that record alone gives it. Records whose place lies beyond
    // the file's 32-bit positions are left out of the stretch; when the
    // first one is, the read fails as positioning on it does. The bytes
    // stay valid until the next read.
    StoreResult Read(std::uint32_t first, std::uint32_t count, RecordStretch& stretch);

    // Lets go of the block's lock: before one of its records is read on
    // its own, as every reader reads one, and at the end of the walk.
    void Release();

  private:
    bool LockBlockOf(std::uint32_t first, std::uint32_t count);
    bool Holds(std::uint64_t offset, std::uint64_t length) const;

    std::uint16_t slot_;
    bool locked_ = false;
    std::uint64_t lockedOffset_ = 0;
    std::uint64_t lockedLength_ = 0;
};
