// The dBASE III table's header, field descriptors and terminator: what the
// store writes into a new table and what it expects of one it opens.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/store_file.h"
#include "store/store_result.h"
#include "store/table_layout.h"

struct Table;

inline constexpr std::uint8_t DbaseVersion = 3;  // dBASE III without memo file
inline constexpr std::uint8_t HeaderTerminator = 0x0D;

// Reads the 32-byte header at the start of the file into the table and takes
// recordCount and recordLength from it; leaves the position at 32.
// A table that is not dBASE III (or too short to hold a header) is refused
// with "InCorrect Database File". A header another run has locked
// fails to read unless locked says the caller may read it as it is.
StoreResult ReadHeader(Table& table, LockedBytes locked = LockedBytes::Refuse);

// Stamps today's local date and recordCount into the header image, writes
// it at the start of the file and flushes; leaves the position at 32.
StoreResult WriteHeader(Table& table);

// WriteHeader for a run that holds the header lock: nobody else can hold a
// lock on those bytes, so the write does not ask.
StoreResult WriteLockedHeader(Table& table);

// Writes the empty table into a file just created for the table, then closes
// the file whatever happened.
StoreResult BuildNewTable(Table& table);

StoreResult WriteFieldDescriptors(Table& table);

// Checks each descriptor's name against the field table (as a prefix, A-Z
// without case) and sets dataStart just after the terminator.
StoreResult VerifyFieldDescriptors(Table& table);

// The descriptor WriteFieldDescriptors writes for field: its name and NULs
// to byte 10, the type, a zero address, the length, no decimals, zeros
// after.
std::array<std::uint8_t, 32> EncodeFieldDescriptor(const FieldDef& field);

// What the check above asks of one descriptor: that it starts with the
// column's name, A-Z compared without case.
bool DescriptorNamesColumn(const std::array<std::uint8_t, 32>& descriptor, std::string_view name);

using HeaderImage = std::array<std::uint8_t, HeaderLength>;
using EmptyTableImage = std::array<std::uint8_t, EmptyTableLength>;

// The date of the last update as the header's bytes 1 to 3 hold it.
struct HeaderDate {
    std::uint8_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
};
HeaderDate HeaderDateOf(int year, int month, int day);

// What a header's 32 bytes say, as they lie in any dBASE III file: the
// version, the date of the last update, the record count and the header
// and record lengths (little-endian, at bytes 0, 1-3, 4, 8 and 10).
struct HeaderFields {
    std::uint8_t version = 0;
    HeaderDate lastUpdate;
    std::uint32_t recordCount = 0;
    std::uint32_t headerLength = 0;
    std::uint32_t recordLength = 0;
};
// bytes holds at least the HeaderLength bytes of a header.
HeaderFields DecodeHeader(std::string_view bytes);
HeaderFields DecodeHeader(const HeaderImage& header);

// The header of a new table: version, no records, the guestbook's header
// and record lengths, dated as given, zeros in the reserved bytes.
HeaderImage EncodeNewHeader(HeaderDate date);

// A whole new table with no records, as BuildNewTable writes it.
EmptyTableImage EncodeEmptyTable(HeaderDate date);

// What the start of a file (its header, field descriptors and terminator)
// says of it, as the opening of a table judges it.
enum class TableShape : std::uint8_t {
    Guestbook,    // a dBASE III table with the guestbook's fields
    NotDbase,     // too short for a header, or not dBASE III
    OtherFields,  // dBASE III, but its fields are not the guestbook's
    CutShort,     // the guestbook's start, ending before the terminator
    Unreadable,   // the system refused the read
};

// Reads the file's start through file and judges it, writing, locking and
// logging nothing: for a caller that only looks. The position is left
// where the read ended.
[[nodiscard]] TableShape InspectTableStart(FileHandle& file);

// The header's year byte: the years since 1900, as dBASE and every reader
// of its files count them (2026 is 126).
std::uint8_t HeaderYear(int year);
