#include "store/dbase_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "store/ascii_text.h"
#include "store/file_access.h"
#include "store/table_slot.h"

namespace {

// Only the printable ASCII range up to "{" ever reaches the file. The three
// characters above it, DEL and every byte of the upper half are left out,
// so what is stored reads the same in any code page.
bool IsStorable(unsigned char byte) { return byte >= 0x20 && byte <= 0x7B; }

// How much of a stored value's bytes is its text: up to the first NUL (a
// value is read as a C text), less the trailing blanks before it. Values
// are mostly blanks, so blanks are skipped eight at a time.
std::uint32_t TrimmedLength(const char* bytes, std::uint32_t count) {
    std::uint32_t length = static_cast<std::uint32_t>(::strnlen(bytes, count));
    constexpr std::uint64_t EightBlanks = 0x2020202020202020u;
    for (std::uint64_t word = 0; length >= 8; length -= 8) {
        std::memcpy(&word, bytes + length - 8, 8);
        if (word != EightBlanks) break;
    }
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return length;
}

std::uint32_t StoredLength(const TableSlot& table) {
    std::uint32_t length = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) length += table.fields[i].storedLength;
    return length;
}

// Field i's bytes in the record, and where they start.
std::uint32_t StoredOffset(const TableSlot& table, std::uint16_t field) {
    std::uint32_t at = 1;
    for (std::uint16_t i = 0; i < field; ++i) at += table.fields[i].storedLength;
    return at;
}

// Value i as the read of that value alone would have left it: the bytes
// the file held, the rest NUL, trailing blanks cut.
void TakeValue(TableSlot& table, std::uint16_t field, std::uint32_t at) {
    char* value = table.record.data() + table.fields[field].valueOffset;
    const std::uint16_t width = table.fields[field].storedLength;
    const std::uint32_t present =
        table.storedBytes > at ? std::min<std::uint32_t>(width, table.storedBytes - at) : 0;
    const std::uint32_t kept = TrimmedLength(table.stored.data() + at, present);
    std::copy_n(table.stored.data() + at, kept, value);
    std::fill_n(value + kept, width + 1 - kept, '\0');
}

// One read for the whole record. Records are read one after another by a
// listing or a search, so the lock check is made for the stretch ahead.
std::uint16_t ReadStoredRecord(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    std::uint32_t transferred = 0;
    // A read failing on another run's record lock is a failed read: that
    // run is rewriting this record right now, so neither its flag nor its
    // values can be trusted.
    if (ReadBytes(slot, table.stored.data(), StoredLength(table), transferred,
                  LockedBytes::RefuseInStretch) == 0) {
        return 0;
    }
    table.storedBytes = transferred;
    // A record past the end of the file has no flag byte: it reads as a
    // live record with empty values.
    const char flag = transferred > 0 ? table.stored[0] : LiveRecordFlag;
    table.deletionFlag = static_cast<std::int16_t>(static_cast<signed char>(flag));
    return 1;
}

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

// The flag byte and the values go down in one write, so another run's read
// never meets a record with some of its values rewritten and the rest not
// yet, and a rewrite costs one system call instead of fifteen.
std::uint16_t WriteRecordBody(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    StoredRecord image{};
    image[0] = static_cast<char>(table.deletionFlag & 0xFF);
    std::uint32_t length = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        const std::uint16_t width = table.fields[i].storedLength;
        EncodeFieldValue(FieldValue(slot, i), image.data() + length, width);
        length += width;
    }
    if (WriteBytes(slot, image.data(), length) == 0) return 0;
    return FlushSlot(slot);
}

std::uint16_t ReadRecordBody(std::uint16_t slot) {
    if (ReadStoredRecord(slot) == 0) return 0;
    TakeRecordValues(slot);
    return 1;
}

std::uint16_t ReadRecordBodyValue(std::uint16_t slot, std::uint16_t field) {
    if (ReadStoredRecord(slot) == 0) return 0;
    TableSlot& table = TableSlots[slot];
    TakeValue(table, field, StoredOffset(table, field));
    return 1;
}

void TakeRecordValues(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    std::uint32_t at = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        TakeValue(table, i, at);
        at += table.fields[i].storedLength;
    }
}
