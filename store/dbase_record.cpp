#include "store/dbase_record.h"

#include <algorithm>
#include <array>

#include "request/form_values.h"
#include "store/file_access.h"
#include "store/table_slot.h"

namespace {

// Only the printable ASCII range up to "{" ever reaches the file. The three
// characters above it, DEL and every byte of the upper half are left out,
// so what is stored reads the same in any code page.
bool IsStorable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7B; }

}  // namespace

std::uint16_t EncodeFieldValue(const char* value, char* output, std::uint16_t width) {
    std::fill_n(output, width, ' ');
    if (value[0] == '\0') return 1;
    const char* next = SkipLeadingBlanks(value);
    std::uint16_t copied = 0;
    for (; *next != '\0' && copied < width; ++next) {
        if (IsStorable(static_cast<unsigned char>(*next))) output[copied++] = *next;
    }
    output[width] = '\0';
    return 1;
}

std::uint16_t WriteRecordBody(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    const auto flag = static_cast<std::uint8_t>(table.deletionFlag & 0xFF);
    WriteStoreFile(table.handle, &flag, 1);
    std::array<char, 256> encoded{};
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        const std::uint16_t width = table.fields[i].storedLength;
        EncodeFieldValue(FieldValue(slot, i), encoded.data(), width);
        if (WriteBytes(slot, encoded.data(), width) == 0) return 0;
    }
    return FlushSlot(slot);
}

std::uint16_t ReadRecordBody(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    // A record past the end of the file has no flag byte: it reads as a
    // live record with empty values.
    char flag = LiveRecordFlag;
    std::uint32_t transferred = 0;
    if (!ReadStoreFile(table.handle, &flag, 1, transferred)) {
        // Another run holds the record lock: it is rewriting this record
        // right now, so neither its flag nor its values can be trusted.
        LogFileError(slot, ReadErrorMessage);
        return 0;
    }
    table.deletionFlag = static_cast<std::int16_t>(static_cast<signed char>(flag));
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        char* value = FieldValue(slot, i);
        const std::uint16_t width = table.fields[i].storedLength;
        std::fill_n(value, width + 1, '\0');
        if (ReadBytes(slot, value, width) == 0) return 0;
        TrimTrailingBlanks(value);
    }
    return 1;
}
