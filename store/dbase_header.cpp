#include "store/dbase_header.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/local_clock.h"
#include "store/ascii_text.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

void PutHalf(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutWord(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetHalf(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

std::uint32_t GetWord(const std::uint8_t* at) {
    return GetHalf(at) | GetHalf(at + 2) << 16;
}

std::uint16_t BuildEmptyTable(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    table.recordCount = 0;
    table.currentRecord = 0;
    table.header = EncodeNewHeader({});
    if (WriteHeader(slot) == 0)
        return 0;
    if (WriteFieldDescriptors(slot) == 0)
        return 0;
    if (WriteEndMark(slot) == 0)
        return 0;
    return FlushSlot(slot);
}

}  // namespace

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

std::uint8_t HeaderYear(int year) {
    return static_cast<std::uint8_t>(year - 1900);
}

std::uint16_t ReadHeader(std::uint16_t slot, LockedBytes locked) {
    TableSlot& table = TableSlots[slot];
    SetPosition(slot, 0, SeekOrigin::FromStart);
    // Read aside, so a refused or short header never replaces the image an
    // append will write back.
    std::array<std::uint8_t, HeaderLength> image{};
    std::uint32_t transferred = 0;
    if (ReadBytes(slot, image.data(), HeaderLength, transferred, locked) == 0)
        return 0;
    if (transferred < HeaderLength || image[0] != DbaseVersion) {
        LogFileError(slot, IncorrectTableMessage);
        return 0;
    }
    table.header = image;
    table.recordCount = GetWord(&image[4]);
    table.recordLength = GetHalf(&image[10]);
    return 1;
}

std::uint16_t WriteHeader(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    const LocalTime today = GetLocalTime();
    const HeaderDate date = HeaderDateOf(today.year, today.month, today.day);
    table.header[1] = date.year;
    table.header[2] = date.month;
    table.header[3] = date.day;
    PutWord(&table.header[4], table.recordCount);
    SetPosition(slot, 0, SeekOrigin::FromStart);
    if (WriteBytes(slot, table.header.data(), HeaderLength) == 0)
        return 0;
    return FlushSlot(slot);
}

std::uint16_t BuildNewTable(std::uint16_t slot) {
    const std::uint16_t result = BuildEmptyTable(slot);
    CloseTable(slot);
    return result;
}

std::uint16_t WriteFieldDescriptors(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        std::array<std::uint8_t, 32>& descriptor = table.descriptors[i];
        descriptor = EncodeFieldDescriptor(table.fields[i]);
        if (WriteBytes(slot, descriptor.data(), DescriptorLength) == 0)
            return 0;
    }
    if (WriteBytes(slot, &HeaderTerminator, 1) == 0)
        return 0;
    GetStoreFilePosition(table.handle, table.dataStart);
    return FlushSlot(slot);
}

// The descriptors and the terminator come in one read. Each descriptor is
// then what reading it alone would have given: its bytes up to the end of
// the file, zeros after them.
std::uint16_t VerifyFieldDescriptors(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    std::array<std::uint8_t, DescriptorLength * MaxFields + 1> image{};
    const std::uint32_t length = DescriptorLength * table.fieldCount + 1;
    std::uint32_t transferred = 0;
    if (ReadBytes(slot, image.data(), length, transferred) == 0)
        return 0;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        std::array<std::uint8_t, 32>& descriptor = table.descriptors[i];
        std::copy_n(image.begin() + DescriptorLength * i, DescriptorLength, descriptor.begin());
        if (!DescriptorNamesColumn(descriptor, table.fields[i].columnName)) {
            LogFileError(slot, IncorrectTableMessage);
            return 0;
        }
    }
    // The terminator's value is not examined, but it must be there: a file
    // that ends right after the descriptors is a table whose building was
    // cut short, and taking the end of the file as the start of the records
    // would lay every record one byte before where any dBASE reader looks.
    if (transferred < length) {
        LogFileError(slot, IncorrectTableMessage);
        return 0;
    }
    GetStoreFilePosition(table.handle, table.dataStart);
    return 1;
}
