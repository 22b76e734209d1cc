// The table store's state: three file slots, the guestbook's field table and
// the record buffer that carries values between form, table and page.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_handle.h"

inline constexpr std::uint16_t WorkSlot = 0;   // the error log; a second view in MODIFY and DELETE
inline constexpr std::uint16_t GuestSlot = 1;  // the guestbook table
inline constexpr std::uint16_t SpareSlot = 2;
inline constexpr std::uint16_t SlotCount = 3;
inline constexpr std::uint16_t MaxFields = 20;

enum FieldIndex : std::uint16_t {
    DateField = 0,
    TimeField = 1,
    NameField = 2,
    AddressField = 3,
    CityField = 4,
    StateField = 5,
    CountryField = 6,
    PostalField = 7,
    PhoneField = 8,
    EmailField = 9,
    FaxField = 10,
    WebPageField = 11,
    CommentField = 12,
    PasswordField = 13,
};

struct FieldDef {
    std::string_view label;       // shown before the value, with one trailing blank
    std::string_view columnName;  // the dBASE column name
    char type = 0;                // dBASE field type
    std::uint16_t storedLength = 0;
    std::uint16_t displayWidth = 0;
    std::uint16_t valueOffset = 0;  // where the value lies in GuestRecord
};

inline constexpr std::uint16_t GuestFieldCount = 14;

inline constexpr std::array<FieldDef, GuestFieldCount> GuestFields{{
    {"Date ", "DATE", 'C', 10, 10, 0},
    {"Time ", "TIME", 'C', 8, 8, 11},
    {"Name ", "NAME", 'C', 40, 40, 20},
    {"Address ", "ADDRESS", 'C', 40, 40, 61},
    {"City ", "CITY", 'C', 20, 20, 102},
    {"State/Province ", "STATE", 'C', 20, 20, 123},
    {"Country ", "COUNTRY", 'C', 20, 20, 144},
    {"Postal Code ", "POSTAL", 'C', 20, 20, 165},
    {"Phone ", "PHONE", 'C', 20, 20, 186},
    {"Email ", "EMAIL", 'C', 40, 40, 207},
    {"Fax ", "FAX", 'C', 20, 20, 248},
    {"Web Page ", "WEBPAGE", 'C', 60, 40, 269},
    {"Comment ", "COMMENT", 'C', 254, 50, 330},
    {"Password ", "PASSWORD", 'C', 8, 8, 585},
}};

// Fourteen NUL-terminated values, field i at GuestFields[i].valueOffset.
using GuestRecord = std::array<char, 594>;

// A record as it lies in the file: the flag byte and the values, blank
// padded, for the widest record the field table can describe; and one byte
// more for the NUL the value encoder puts after the last value.
inline constexpr std::size_t StoredRecordCapacity = 1 + MaxFields * 254 + 1;
using StoredRecord = std::array<char, StoredRecordCapacity>;

inline constexpr std::size_t PathCapacity = 255;
inline constexpr std::size_t DirectoryCapacity = 127;
inline constexpr std::size_t BaseNameCapacity = 64;
inline constexpr std::size_t ExtensionCapacity = 7;

inline constexpr char LiveRecordFlag = ' ';
inline constexpr char DeletedRecordFlag = '*';

struct TableSlot {
    std::array<char, DirectoryCapacity + 1> directory{};
    std::array<char, BaseNameCapacity + 1> baseName{};
    std::array<char, PathCapacity + 1> path{};
    FileHandle handle;
    std::array<std::uint8_t, 32> header{};
    std::uint32_t recordCount = 0;
    std::uint32_t currentRecord = 0;
    std::uint32_t recordLength = 0;
    std::uint32_t dataStart = 0;
    std::int16_t deletionFlag = 0;
    std::uint16_t fieldCount = 0;
    std::array<FieldDef, MaxFields> fields{};
    std::array<std::array<std::uint8_t, 32>, MaxFields> descriptors{};
    GuestRecord record{};
    // The bytes of the record last read, and how many of them the file
    // held, from which the values are taken.
    StoredRecord stored{};
    std::uint32_t storedBytes = 0;
};

extern std::array<TableSlot, SlotCount> TableSlots;

// The last failure the store reported, up to 255 characters.
extern std::array<char, 256> LastErrorText;
std::string_view LastErrorView();

// Splits the program path into the slots' directory and base name.
// Returns 0 when the path or a part of it is longer than the slots hold; the
// slots are then left with empty parts.
std::uint16_t InitTableSlots(std::string_view programPath);

// Fills the slot's table path, counters and field table.
void DefineTable(std::uint16_t slot);

inline char* FieldValue(std::uint16_t slot, std::uint16_t field) {
    TableSlot& table = TableSlots[slot];
    return table.record.data() + table.fields[field].valueOffset;
}

inline const FieldDef& Field(std::uint16_t slot, std::uint16_t field) {
    return TableSlots[slot].fields[field];
}
