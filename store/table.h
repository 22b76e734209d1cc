// A guestbook table: the files it is named by, and once it is open, the
// handle, the header and its counts, the field table, and the bytes of the
// record last read or written. The entries themselves are values of their
// own (GuestEntry, store/table_layout.h).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_handle.h"
#include "platform/file_locks.h"
#include "store/table_files.h"
#include "store/table_layout.h"

// A record as it lies in the file: the flag byte and the values, blank
// padded, for the widest record the field table can describe; and two bytes
// more, for the NUL the value encoder puts after the last value or for the
// end mark an append writes behind the record.
inline constexpr std::size_t StoredRecordCapacity = 1 + MaxFields * 254 + EndMark.size();
using StoredRecord = std::array<char, StoredRecordCapacity>;

struct Table {
    TableFiles files;
    FileHandle handle;
    std::array<std::uint8_t, 32> header{};
    std::uint32_t recordCount = 0;
    std::uint32_t currentRecord = 0;
    std::uint32_t recordLength = 0;
    std::uint32_t dataStart = 0;
    // The file's length as last looked at: how many records it can hold.
    std::uint64_t knownLength = 0;
    std::uint16_t fieldCount = 0;
    std::array<FieldDef, MaxFields> fields{};
    std::array<std::array<std::uint8_t, 32>, MaxFields> descriptors{};
    // The bytes of the record last read, and how many of them the file
    // held, from which the values are taken.
    StoredRecord stored{};
    std::uint32_t storedBytes = 0;
    // The allowance the open was given: what its waits for other runs'
    // locks draw on, until the table is closed.
    LockWaitAllowance* lockWait = nullptr;
};

// The table beside the program at programPath, named after it
// (TableFiles::BesideProgram), closed, with the guestbook's field table.
// False when the path names no files: every open of the table is then
// refused with "Can't Append File", and nothing is logged.
bool InitTable(Table& table, std::string_view programPath);

// The table is files, closed, with its counters and the guestbook's field
// table as a table is before its first open.
void DefineTable(Table& table, const TableFiles& files);

inline const FieldDef& Field(const Table& table, std::uint16_t field) {
    return table.fields[field];
}
