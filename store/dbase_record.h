// One record of the dBASE III table: the deletion flag and the fourteen
// values, each blank-padded to its stored length with no terminator.
#pragma once

#include <cstdint>

#include "platform/store_file.h"
#include "store/store_result.h"
#include "store/table_layout.h"

struct Table;

// Encodes value into width bytes of output, left-aligned and blank-padded:
// leading blanks are skipped, and only bytes 0x20 to 0x7E are kept (control
// characters, 0x7F and everything from 0x80 up are dropped without counting
// toward width). A NUL follows the width bytes unless the value is empty.
// output holds at least width + 1 bytes. Returns 1.
std::uint16_t EncodeFieldValue(const char* value, char* output, std::uint16_t width);

// The same for the PASSWORD value, which keeps only bytes 0x20 to 0x7B:
// "|", "}" and "~" are dropped too: the passwords in stored tables were
// taken so, and a password typed with them must still match.
std::uint16_t EncodePasswordValue(const char* value, char* output, std::uint16_t width);

// Writes entry's flag byte and fourteen values at the position, flushed.
// TakeRecordValues afterwards gives the values as the file now holds
// them, as a read of the record would give them.
StoreResult WriteRecordBody(Table& table, const GuestEntry& entry);

// Writes the record as WriteRecordBody lays it out, with the end mark right
// behind it, in one write and not flushed: the append that calls it
// flushes the two together before it counts the record.
StoreResult WriteAppendedRecord(Table& table, const GuestEntry& entry);

// Reads the flag byte and the fourteen values at the position into entry,
// cutting the values' trailing blanks. Bytes past the end of the file read as empty
// values.
// A record read under this run's own record lock is read with
// LockedBytes::Refuse: no writer can be at it, and a walk's shared lock
// would turn the record lock into it.
StoreResult ReadRecordBody(Table& table, GuestEntry& entry,
                           LockedBytes locked = LockedBytes::AwaitInStretch);

// Takes the flag's values from the table's stored bytes into entry,
// trailing blanks cut, as a read of the record leaves them.
void TakeRecordValues(const Table& table, GuestEntry& entry);

// The bytes a record read takes: the flag byte and the values.
std::uint32_t StoredRecordBytes(const Table& table);

// Takes a record that a read of many took into entry, as ReadRecordBody
// would have read it on its own: held of its StoredRecordBytes lay at bytes
// (fewer at the end of the file, the rest reading as empty values). The
// table's stored bytes then hold it, as after a read of that record.
void TakeRecordFrom(Table& table, const char* bytes, std::uint32_t held, GuestEntry& entry);
