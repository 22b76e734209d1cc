// The table store's state: an open table, the guestbook's field table and
// the record buffer that carries values between form, table and page.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_handle.h"
#include "platform/file_locks.h"
#include "store/table_layout.h"

// A record as it lies in the file: the flag byte and the values, blank
// padded, for the widest record the field table can describe; and two bytes
// more, for the NUL the value encoder puts after the last value or for the
// end mark an append writes behind the record.
inline constexpr std::size_t StoredRecordCapacity = 1 + MaxFields * 254 + EndMark.size();
using StoredRecord = std::array<char, StoredRecordCapacity>;

inline constexpr std::size_t PathCapacity = 255;
inline constexpr std::size_t DirectoryCapacity = 127;
inline constexpr std::size_t BaseNameCapacity = 64;
inline constexpr std::size_t ExtensionCapacity = 7;

inline constexpr char LiveRecordFlag = ' ';
inline constexpr char DeletedRecordFlag = '*';

struct Table {
    std::array<char, DirectoryCapacity + 1> directory{};
    std::array<char, BaseNameCapacity + 1> baseName{};
    std::array<char, PathCapacity + 1> path{};
    FileHandle handle;
    std::array<std::uint8_t, 32> header{};
    std::uint32_t recordCount = 0;
    std::uint32_t currentRecord = 0;
    std::uint32_t recordLength = 0;
    std::uint32_t dataStart = 0;
    // The file's length as last looked at: how many records it can hold.
    std::uint64_t knownLength = 0;
    std::int16_t deletionFlag = 0;
    std::uint16_t fieldCount = 0;
    std::array<FieldDef, MaxFields> fields{};
    std::array<std::array<std::uint8_t, 32>, MaxFields> descriptors{};
    GuestRecord record{};
    // The bytes of the record last read, and how many of them the file
    // held, from which the values are taken.
    StoredRecord stored{};
    std::uint32_t storedBytes = 0;
    // The allowance the run's waits for other runs' locks draw on.
    LockWaitAllowance* lockWait = nullptr;
};

// Splits the program path into the table's directory and base name.
// False when the path or a part of it is longer than the table holds; the
// table is then left with empty parts, so no table path can be made and
// every open of the table is refused with "Can't Append File". The table's
// waits for other runs' locks draw on lockWait, renewed here, which
// outlives it. A second table on the same path, with locks of its own, is
// another run's open of the same file.
[[nodiscard]] bool InitTable(Table& table, std::string_view programPath,
                             LockWaitAllowance& lockWait);

// Fills the table's path, counters and field table.
void DefineTable(Table& table);

inline char* FieldValue(Table& table, std::uint16_t field) {
    return table.record.data() + table.fields[field].valueOffset;
}

inline const char* FieldValue(const Table& table, std::uint16_t field) {
    return table.record.data() + table.fields[field].valueOffset;
}

inline const FieldDef& Field(const Table& table, std::uint16_t field) {
    return table.fields[field];
}
