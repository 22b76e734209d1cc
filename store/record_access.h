// What the guestbook commands see of the table store. Every operation
// returns 1 for success and 0 for failure, with the reason in LastErrorText.
#pragma once

#include <cstdint>

// Opens the table on the slot, creating and initialising it when missing.
std::uint16_t OpenTable(std::uint16_t slot);

// Opens the table on the slot as OpenTable does, but never creates it: a
// missing file fails with "Can't Append File". With readOnly 1 the file is
// opened for reading alone, so nothing on the slot can write to it.
std::uint16_t OpenExistingTable(std::uint16_t slot, std::uint16_t readOnly);

// Reads record n, hands the slot to change, and writes the record back
// when change returns true, all under record n's lock, so that no other
// run's rewrite of the record can fall between the read and the write and
// be lost. A record the change leaves alone is not written.
std::uint16_t ChangeRecord(std::uint16_t slot, std::uint32_t n, bool (*change)(std::uint16_t slot));

// Reads record n (1-based) into the slot's record buffer and deletionFlag,
// refreshing recordCount from the header first.
std::uint16_t ReadRecord(std::uint16_t slot, std::uint32_t n);

// As ReadRecord, but of record n's values only that of field is taken into
// the record buffer, with deletionFlag; TakeRecordValues (store/
// dbase_record.h) then takes the others from the same read. For a search,
// which compares one value of every record and shows only the one that
// matches.
std::uint16_t ReadRecordValue(std::uint16_t slot, std::uint32_t n, std::uint16_t field);

// append 0: rewrites record n in place. append 1: appends after the last
// record the header counts while the header lock is held (whatever n says),
// and leaves that record's number in recordCount.
std::uint16_t WriteRecord(std::uint16_t slot, std::uint16_t append, std::uint32_t n);

// Closes the slot's file; 0 when the system refuses the close.
std::uint16_t CloseTable(std::uint16_t slot);

// The header lock (bytes 0 to 31) that an append holds from before its
// record is positioned until the header is rewritten.
std::uint16_t LockHeader(std::uint16_t slot);
std::uint16_t UnlockHeader(std::uint16_t slot);
