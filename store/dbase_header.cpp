#include "store/dbase_header.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/local_clock.h"
#include "store/file_access.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

void PutHalf(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetHalf(const unsigned char* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

std::uint32_t GetWord(const unsigned char* at) {
    return GetHalf(at) | GetHalf(at + 2) << 16;
}

HeaderFields DecodeHeaderBytes(const unsigned char* at) {
    return {at[0], {at[1], at[2], at[3]}, GetWord(at + 4), GetHalf(at + 8), GetHalf(at + 10)};
}

StoreResult BuildEmptyTable(Table& table) {
    table.recordCount = 0;
    table.currentRecord = 0;
    table.header = EncodeNewHeader({});
    for (auto step : {WriteHeader, WriteFieldDescriptors, WriteEndMark}) {
        if (StoreResult done = step(table); !done)
            return done;
    }
    return FlushTable(table);
}

StoreResult StampAndWriteHeader(Table& table, WrittenBytes written) {
    const LocalTime today = GetLocalTime();
    const HeaderDate date = HeaderDateOf(today.year, today.month, today.day);
    table.header[1] = date.year;
    table.header[2] = date.month;
    table.header[3] = date.day;
    PutWord(&table.header[4], table.recordCount);
    table.handle.position = 0;
    if (StoreResult put = WriteBytes(table, table.header.data(), HeaderLength, written); !put)
        return put;
    return FlushTable(table);
}

}  // namespace

HeaderFields DecodeHeader(std::string_view bytes) {
    return DecodeHeaderBytes(reinterpret_cast<const unsigned char*>(bytes.data()));
}

HeaderFields DecodeHeader(const HeaderImage& header) {
    return DecodeHeaderBytes(header.data());
}

bool DescriptorNamesColumn(const std::array<std::uint8_t, 32>& descriptor, std::string_view name) {
    const std::string_view stored(reinterpret_cast<const char*>(descriptor.data()), name.size());
    return EqualsIgnoringAsciiCase(stored, name);
}

std::array<std::uint8_t, 32> EncodeFieldDescriptor(const FieldDef& field) {
    std::array<std::uint8_t, 32> descriptor{};
    // Bytes 0-10 hold the name and NUL bytes; the names are at most 8
    // characters, so at least three NULs follow each.
    std::copy_n(field.columnName.begin(), std::min<std::size_t>(field.columnName.size(), 10),
                descriptor.begin());
    descriptor[11] = static_cast<std::uint8_t>(field.type);
    PutHalf(&descriptor[16], field.storedLength);
    return descriptor;
}

HeaderDate HeaderDateOf(int year, int month, int day) {
    return {HeaderYear(year), static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
}

HeaderImage EncodeNewHeader(HeaderDate date) {
    HeaderImage header{};
    header[0] = DbaseVersion;
    header[1] = date.year;
    header[2] = date.month;
    header[3] = date.day;
    PutHalf(&header[8], GuestDataStart);
    PutHalf(&header[10], GuestRecordLength);
    return header;
}

EmptyTableImage EncodeEmptyTable(HeaderDate date) {
    EmptyTableImage table{};
    const HeaderImage header = EncodeNewHeader(date);
    auto at = std::copy(header.begin(), header.end(), table.begin());
    for (const FieldDef& field : GuestFields) {
        const auto descriptor = EncodeFieldDescriptor(field);
        at = std::copy(descriptor.begin(), descriptor.end(), at);
    }
    *at++ = HeaderTerminator;
    std::copy(EndMark.begin(), EndMark.end(), at);
    return table;
}

TableShape InspectTableStart(FileHandle& file) {
    std::array<std::uint8_t, GuestDataStart> start{};
    std::uint32_t held = 0;
    file.position = 0;
    if (!ReadStoreFile(file, start.data(), GuestDataStart, held, LockedBytes::Ignore))
        return TableShape::Unreadable;
    if (held < HeaderLength || start[0] != DbaseVersion)
        return TableShape::NotDbase;
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
        // Bytes past the end of the file count as zeros, as a read of the
        // descriptor alone would leave them.
        std::array<std::uint8_t, DescriptorLength> descriptor{};
        const std::uint32_t at = HeaderLength + DescriptorLength * i;
        if (at < held) {
            std::copy_n(start.begin() + at, std::min(DescriptorLength, held - at),
                        descriptor.begin());
        }
        if (!DescriptorNamesColumn(descriptor, GuestFields[i].columnName))
            return TableShape::OtherFields;
    }
    return held < GuestDataStart ? TableShape::CutShort : TableShape::Guestbook;
}

std::uint8_t HeaderYear(int year) {
    return static_cast<std::uint8_t>(year - 1900);
}

StoreResult ReadHeader(Table& table, LockedBytes locked) {
    table.handle.position = 0;
    // Read aside, so a refused or short header never replaces the image an
    // append will write back.
    HeaderImage image{};
    std::uint32_t transferred = 0;
    if (StoreResult read = ReadBytes(table, image.data(), HeaderLength, transferred, locked); !read)
        return read;
    if (transferred < HeaderLength || image[0] != DbaseVersion)
        return FailWith(table, IncorrectTableMessage);
    table.header = image;
    const HeaderFields fields = DecodeHeader(image);
    table.recordCount = fields.recordCount;
    table.recordLength = fields.recordLength;
    return StoreResult::Done();
}

StoreResult WriteHeader(Table& table) {
    return StampAndWriteHeader(table, WrittenBytes::Check);
}

StoreResult WriteLockedHeader(Table& table) {
    return StampAndWriteHeader(table, WrittenBytes::LockedByThisHandle);
}

StoreResult BuildNewTable(Table& table) {
    StoreResult built = BuildEmptyTable(table);
    // A failed close after a whole build loses nothing: the bytes are on
    // disk, flushed, and the table is opened again by its path.
    (void)table.handle.Close();
    return built;
}

StoreResult WriteFieldDescriptors(Table& table) {
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        std::array<std::uint8_t, 32>& descriptor = table.descriptors[i];
        descriptor = EncodeFieldDescriptor(table.fields[i]);
        if (StoreResult written = WriteBytes(table, descriptor.data(), DescriptorLength); !written)
            return written;
    }
    if (StoreResult written = WriteBytes(table, &HeaderTerminator, 1); !written)
        return written;
    if (!GetStoreFilePosition(table.handle, table.dataStart))
        return FailWith(table, SeekErrorMessage);
    return FlushTable(table);
}

// The descriptors and the terminator come in one read. Each descriptor is
// then what reading it alone would have given: its bytes up to the end of
// the file, zeros after them.
StoreResult VerifyFieldDescriptors(Table& table) {
    std::array<std::uint8_t, DescriptorLength * MaxFields + 1> image{};
    const std::uint32_t length = DescriptorLength * table.fieldCount + 1;
    std::uint32_t transferred = 0;
    // Read as the header is when the table is opened, without asking about
    // locks: no run locks these bytes, and a table is linked into place
    // only once it is whole.
    if (StoreResult read = ReadBytes(table, image.data(), length, transferred, LockedBytes::Ignore);
        !read) {
        return read;
    }
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        std::array<std::uint8_t, 32>& descriptor = table.descriptors[i];
        std::copy_n(image.begin() + DescriptorLength * i, DescriptorLength, descriptor.begin());
        if (!DescriptorNamesColumn(descriptor, table.fields[i].columnName))
            return FailWith(table, IncorrectTableMessage);
    }
    // The terminator's value is not examined, but it must be there: a file
    // that ends right after the descriptors is a table whose building was
    // cut short, and taking the end of the file as the start of the records
    // would lay every record one byte before where any dBASE reader looks.
    if (transferred < length)
        return FailWith(table, IncorrectTableMessage);
    if (!GetStoreFilePosition(table.handle, table.dataStart))
        return FailWith(table, SeekErrorMessage);
    return StoreResult::Done();
}
