// The guestbook table's layout, worked out once from its field table: where
// each value lies in a GuestEntry, where each field lies in a stored
// record, and where the header, the descriptors, the terminator and the
// records lie in the file. Everything that reads or writes the table's bytes
// (the store, the operator's check and repair, the tests) takes its offsets
// from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

namespace table_layout {

// Each value sits in its stored length and one byte for its NUL, right
// after the one before it.
constexpr std::array<FieldDef, GuestFieldCount> WithValueOffsets(
    std::array<FieldDef, GuestFieldCount> fields) {
    std::uint16_t offset = 0;
    for (FieldDef& field : fields) {
        field.valueOffset = offset;
        offset = static_cast<std::uint16_t>(offset + field.storedLength + 1);
    }
    return fields;
}

}  // namespace table_layout

inline constexpr std::array<FieldDef, GuestFieldCount> GuestFields =
    table_layout::WithValueOffsets({{
        {"Date ", "DATE", 'C', 10, 10},
        {"Time ", "TIME", 'C', 8, 8},
        {"Name ", "NAME", 'C', 40, 40},
        {"Address ", "ADDRESS", 'C', 40, 40},
        {"City ", "CITY", 'C', 20, 20},
        {"State/Province ", "STATE", 'C', 20, 20},
        {"Country ", "COUNTRY", 'C', 20, 20},
        {"Postal Code ", "POSTAL", 'C', 20, 20},
        {"Phone ", "PHONE", 'C', 20, 20},
        {"Email ", "EMAIL", 'C', 40, 40},
        {"Fax ", "FAX", 'C', 20, 20},
        {"Web Page ", "WEBPAGE", 'C', 60, 40},
        {"Comment ", "COMMENT", 'C', 254, 50},
        {"Password ", "PASSWORD", 'C', 8, 8},
    }});

// Where field i's bytes start in a stored record: after the flag byte and
// the fields before it.
constexpr std::uint32_t StoredFieldOffset(std::uint16_t field) {
    std::uint32_t at = 1;
    for (std::uint16_t i = 0; i < field; ++i) at += GuestFields[i].storedLength;
    return at;
}

inline constexpr std::uint32_t HeaderLength = 32;
inline constexpr std::uint32_t DescriptorLength = 32;
// The flag byte and every field's stored bytes.
inline constexpr std::uint32_t GuestRecordLength = StoredFieldOffset(GuestFieldCount);
inline constexpr std::uint32_t TerminatorOffset = HeaderLength + DescriptorLength * GuestFieldCount;
// Where record 1 starts: the header length the header itself records.
inline constexpr std::uint32_t GuestDataStart = TerminatorOffset + 1;
inline constexpr std::string_view EndMark = "\x0D\x1A";
// Header, descriptors, terminator and end mark: a table with no records.
inline constexpr std::uint32_t EmptyTableLength = GuestDataStart + EndMark.size();

// Where record n (from 1) starts in a table whose records begin at
// dataStart, recordLength bytes each. Worked out in 64 bits, so that a
// caller can tell a place past the file's 32-bit positions from one inside
// them instead of wrapping round onto another record's.
constexpr std::uint64_t RecordOffset(std::uint64_t n, std::uint32_t dataStart = GuestDataStart,
                                     std::uint32_t recordLength = GuestRecordLength) {
    return dataStart + (n - 1) * recordLength;
}

// Fourteen NUL-terminated values, field i at GuestFields[i].valueOffset.
inline constexpr std::size_t GuestRecordSize =
    GuestFields[PasswordField].valueOffset + GuestFields[PasswordField].storedLength + 1;
using GuestRecord = std::array<char, GuestRecordSize>;

inline constexpr char LiveRecordFlag = ' ';
inline constexpr char DeletedRecordFlag = '*';

// One guest entry as a value: its deletion flag and its fourteen values,
// each NUL-terminated (trailing blanks cut, as a read leaves them). The
// commands own the entries they work on; the store reads into one, writes
// one, and hands one to a change under the record's lock.
struct GuestEntry {
    GuestRecord values{};
    std::int16_t deletionFlag = LiveRecordFlag;
};

inline char* FieldValue(GuestEntry& entry, std::uint16_t field) {
    return entry.values.data() + GuestFields[field].valueOffset;
}

inline const char* FieldValue(const GuestEntry& entry, std::uint16_t field) {
    return entry.values.data() + GuestFields[field].valueOffset;
}

static_assert(GuestDataStart == 481, "the header length a dBASE reader expects");
static_assert(GuestRecordLength == 581, "the record length of every stored table");
static_assert(EmptyTableLength == 483, "a new table's length");
static_assert(GuestRecordSize == 594 && GuestFields[PasswordField].valueOffset == 585);
static_assert(StoredFieldOffset(PasswordField) == 573);
