#include "store/record_stretch.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "store/dbase_header.h"
#include "store/file_access.h"
#include "store/table_slot.h"

namespace {

// A quarter of a read window (platform/file_views.h): few enough reads
// that their lock checks cost nothing beside the copying, and a buffer
// that a run's memory hardly notices. Static, so it costs a run nothing
// until a search touches it.
constexpr std::uint32_t StretchBytes = 256u << 10;
std::array<char, StretchBytes> StretchBuffer;

constexpr std::uint64_t LastPosition = 0xFFFFFFFFu;

// The bytes a read of one record takes: the flag and every value.
std::uint32_t RecordSpan(const TableSlot& table) {
    std::uint32_t span = 1;
    for (std::uint16_t i = 0; i < table.fieldCount; ++i) span += table.fields[i].storedLength;
    return span;
}

// Of count records from first, how many have a place in the file's 32-bit
// positions.
std::uint32_t RecordsInPlace(const TableSlot& table, std::uint32_t first, std::uint32_t count) {
    const std::uint64_t start =
        table.dataStart + (static_cast<std::uint64_t>(first) - 1) * table.recordLength;
    if (first == 0 || start > LastPosition)
        return 0;
    if (table.recordLength == 0)
        return count;
    const std::uint64_t more = (LastPosition - start) / table.recordLength;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, more + 1));
}

}  // namespace

void RefreshRecordCount(std::uint16_t slot) {
    ReadHeader(slot, LockedBytes::Ignore);
}

std::uint32_t StretchCapacity(std::uint16_t slot) {
    const TableSlot& table = TableSlots[slot];
    const std::uint32_t room = StretchBytes - RecordSpan(table);
    return room / std::max<std::uint32_t>(table.recordLength, 1) + 1;
}

std::uint16_t ReadRecordStretch(std::uint16_t slot, std::uint32_t first, std::uint32_t count,
                                RecordStretch& stretch) {
    const TableSlot& table = TableSlots[slot];
    count = RecordsInPlace(table, first, std::min(count, StretchCapacity(slot)));
    if (count == 0)
        return SeekRecord(slot, first);  // no place: fails as it always did
    if (SeekRecord(slot, first) == 0)
        return 0;
    const std::uint32_t length = (count - 1) * table.recordLength + RecordSpan(table);
    std::uint32_t transferred = 0;
    if (ReadBytes(slot, StretchBuffer.data(), length, transferred, LockedBytes::AwaitInStretch) ==
        0) {
        return 0;
    }
    std::fill(StretchBuffer.begin() + transferred, StretchBuffer.begin() + length, '\0');
    stretch = {StretchBuffer.data(), first, count};
    return 1;
}

RecordLayout StretchLayout(std::uint16_t slot, std::uint16_t field) {
    const TableSlot& table = TableSlots[slot];
    std::size_t offset = 1;
    for (std::uint16_t i = 0; i < field; ++i) offset += table.fields[i].storedLength;
    return {table.recordLength, offset, table.fields[field].storedLength};
}
