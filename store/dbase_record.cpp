#include "store/dbase_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "store/file_access.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

// Only printable ASCII ever reaches the file, so what is stored reads the
// same in any code page: control characters, DEL and every byte of the
// upper half are left out. Passwords keep the narrower range they were
// always stored in, up to "{", so that a password typed with "|", "}" or
// "~" still matches the one stored without them.
constexpr unsigned char LastStorableByte = 0x7E;
constexpr unsigned char LastStorablePasswordByte = 0x7B;

std::uint16_t EncodeWithin(const char* value, char* output, std::uint16_t width,
                           unsigned char last) {
    std::fill_n(output, width, ' ');
    if (value[0] == '\0')
        return 1;
    const char* next = SkipLeadingBlanks(value);
    std::uint16_t copied = 0;
    for (; *next != '\0' && copied < width; ++next) {
        const auto byte = static_cast<unsigned char>(*next);
        if (byte >= 0x20 && byte <= last)
            output[copied++] = *next;
    }
    output[width] = '\0';
    return 1;
}

// How much of a stored value's bytes is its text: up to the first NUL (a
// value is read as a C text), less the trailing blanks before it. Values
// are mostly blanks, so blanks are skipped eight at a time.
std::uint32_t TrimmedLength(const char* bytes, std::uint32_t count) {
    std::uint32_t length = static_cast<std::uint32_t>(::strnlen(bytes, count));
    constexpr std::uint64_t EightBlanks = 0x2020202020202020u;
    for (std::uint64_t word = 0; length >= 8; length -= 8) {
        std::memcpy(&word, bytes + length - 8, 8);
        if (word != EightBlanks)
            break;
    }
    while (length > 0 && bytes[length - 1] == ' ') --length;
    return length;
}

std::uint32_t StoredLength(const Table& table) {
    std::uint32_t length = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) length += table.fields[i].storedLength;
    return length;
}

// Value i as the read of that value alone would have left it: the bytes
// the file held, the rest NUL, trailing blanks cut.
void TakeValue(const Table& table, GuestEntry& entry, std::uint16_t field, std::uint32_t at) {
    char* value = entry.values.data() + table.fields[field].valueOffset;
    const std::uint16_t width = table.fields[field].storedLength;
    const std::uint32_t present =
        table.storedBytes > at ? std::min<std::uint32_t>(width, table.storedBytes - at) : 0;
    const std::uint32_t kept = TrimmedLength(table.stored.data() + at, present);
    std::copy_n(table.stored.data() + at, kept, value);
    std::fill_n(value + kept, width + 1 - kept, '\0');
}

// A record past the end of the file has no flag byte: it reads as a live
// record with empty values.
void TakeStoredFlag(Table& table, std::uint32_t held, GuestEntry& entry) {
    table.storedBytes = held;
    const char flag = held > 0 ? table.stored[0] : LiveRecordFlag;
    entry.deletionFlag = static_cast<std::int16_t>(static_cast<signed char>(flag));
}

// One read for the whole record. Records are read one after another by a
// listing or a search, so they are copied under a shared lock over the
// stretch ahead. Another run's record lock means that run is writing this
// record right now: the read waits until it is done and then takes the
// record as that write left it, flag and values together. Only a lock held
// past the store's bound makes it a failed read.
StoreResult ReadStoredRecord(Table& table, GuestEntry& entry, LockedBytes locked) {
    std::uint32_t transferred = 0;
    if (StoreResult read =
            ReadBytes(table, table.stored.data(), StoredLength(table), transferred, locked);
        !read) {
        return read;
    }
    TakeStoredFlag(table, transferred, entry);
    return StoreResult::Done();
}

// The record laid out in the table's stored bytes, which then hold what the
// file will hold, as after a read of it; returns its length.
std::uint32_t LayOutRecord(Table& table, const GuestEntry& entry) {
    StoredRecord& image = table.stored;
    image[0] = static_cast<char>(entry.deletionFlag & 0xFF);
    std::uint32_t length = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        const std::uint16_t width = table.fields[i].storedLength;
        const auto encode = i == PasswordField ? EncodePasswordValue : EncodeFieldValue;
        encode(FieldValue(entry, i), image.data() + length, width);
        length += width;
    }
    table.storedBytes = length;
    return length;
}

}  // namespace

std::uint16_t EncodeFieldValue(const char* value, char* output, std::uint16_t width) {
    return EncodeWithin(value, output, width, LastStorableByte);
}

std::uint16_t EncodePasswordValue(const char* value, char* output, std::uint16_t width) {
    return EncodeWithin(value, output, width, LastStorablePasswordByte);
}

// The flag byte and the values go down in one write, so another run's read
// never meets a record with some of its values rewritten and the rest not
// yet, and a rewrite costs one system call instead of fifteen.
StoreResult WriteRecordBody(Table& table, const GuestEntry& entry) {
    const std::uint32_t length = LayOutRecord(table, entry);
    if (StoreResult written = WriteBytes(table, table.stored.data(), length); !written)
        return written;
    return FlushTable(table);
}

// The end mark rides in the same write as the record it follows: the file
// never holds the new record without the end mark behind it.
StoreResult WriteAppendedRecord(Table& table, const GuestEntry& entry) {
    const std::uint32_t length = LayOutRecord(table, entry);
    std::copy(EndMark.begin(), EndMark.end(), table.stored.begin() + length);
    return WriteBytes(table, table.stored.data(), length + EndMark.size());
}

StoreResult ReadRecordBody(Table& table, GuestEntry& entry, LockedBytes locked) {
    StoreResult read = ReadStoredRecord(table, entry, locked);
    if (read)
        TakeRecordValues(table, entry);
    return read;
}

void TakeRecordValues(const Table& table, GuestEntry& entry) {
    std::uint32_t at = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) {
        TakeValue(table, entry, i, at);
        at += table.fields[i].storedLength;
    }
}

std::uint32_t StoredRecordBytes(const Table& table) {
    return StoredLength(table);
}

void TakeRecordFrom(Table& table, const char* bytes, std::uint32_t held, GuestEntry& entry) {
    held = std::min(held, StoredLength(table));
    std::copy_n(bytes, held, table.stored.data());
    TakeStoredFlag(table, held, entry);
    TakeRecordValues(table, entry);
}
