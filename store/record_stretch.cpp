#include "store/record_stretch.h"

#include <algorithm>
#include <array>

#include "platform/store_file.h"
#include "store/file_access.h"
#include "store/table.h"

namespace {

// A quarter of a megabyte a read: few enough reads that their calls cost
// little beside the copying, and a buffer that a run's memory hardly
// notices. Static, so it costs a run nothing until a search touches it.
constexpr std::uint32_t StretchBytes = 256u << 10;
std::array<char, StretchBytes> StretchBuffer;

// Stretches a block's lock covers: two megabytes of records, copied in well
// under a millisecond.
constexpr std::uint32_t StretchesPerBlock = 8;

constexpr std::uint64_t LastPosition = 0xFFFFFFFFu;

std::uint64_t RecordPlace(const Table& table, std::uint32_t n) {
    return RecordOffset(n, table.dataStart, table.recordLength);
}

// Of count records from first, how many have a place in the file's 32-bit
// positions.
std::uint32_t RecordsInPlace(const Table& table, std::uint32_t first, std::uint32_t count) {
    const std::uint64_t start = RecordPlace(table, first);
    if (first == 0 || start > LastPosition)
        return 0;
    if (table.recordLength == 0)
        return count;
    const std::uint64_t more = (LastPosition - start) / table.recordLength;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, more + 1));
}

// The records one read takes, with the record length the header gave.
std::uint32_t StretchCapacity(const Table& table) {
    const std::uint32_t room = StretchBytes - GuestRecordLength;
    return room / std::max<std::uint32_t>(table.recordLength, 1) + 1;
}

std::uint32_t BlockRecords(const Table& table) {
    return StretchCapacity(table) * StretchesPerBlock;
}

std::uint32_t BlockStart(const Table& table, std::uint32_t n) {
    return (n - 1) / BlockRecords(table) * BlockRecords(table) + 1;
}

// Takes the shared lock over the block of record first: its records up to
// the last the table counts, and at least the stretch's.
bool HoldBlockOf(Table& table, std::uint32_t first, std::uint32_t count) {
    const std::uint32_t start = BlockStart(table, first);
    const std::uint64_t blockEnd = static_cast<std::uint64_t>(start) + BlockRecords(table) - 1;
    const std::uint64_t last =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(first) + count - 1,
                                std::min<std::uint64_t>(blockEnd, table.recordCount));
    const std::uint64_t length = (last - start) * table.recordLength + GuestRecordLength;
    // A table that was given no allowance waits the bound on its own.
    LockWaitAllowance ownBound;
    LockWaitAllowance& allowance = table.lockWait != nullptr ? *table.lockWait : ownBound;
    return HoldReadStretch(table.handle, RecordPlace(table, start), length, allowance);
}

}  // namespace

RecordLayout StretchLayout(Table& table, std::uint16_t field) {
    return {table.recordLength, StoredFieldOffset(field), GuestFields[field].storedLength};
}

std::uint32_t StretchRoom(Table& table, std::uint32_t n, bool forward) {
    if (n == 0)
        return 1;
    const std::uint32_t start = BlockStart(table, n);
    const std::uint32_t inBlock = forward ? BlockRecords(table) - (n - start) : n - start + 1;
    return std::min(StretchCapacity(table), inBlock);
}

StoreResult ReadRecordStretch(Table& table, std::uint32_t first, std::uint32_t count,
                              RecordStretch& stretch) {
    // A first record with no place fails here, as positioning on it does;
    // the records after it that have none are left out.
    if (StoreResult positioned = SeekRecord(table, first); !positioned)
        return positioned;
    count = RecordsInPlace(table, first, std::min(count, StretchCapacity(table)));
    const std::uint32_t length = (count - 1) * table.recordLength + GuestRecordLength;
    if (!HoldsReadStretch(table.handle, RecordPlace(table, first), length) &&
        !HoldBlockOf(table, first, count)) {
        return FailWith(table, ReadErrorMessage);
    }
    std::uint32_t transferred = 0;
    if (!ReadStoreFileDirect(table.handle, StretchBuffer.data(), length, transferred))
        return FailWith(table, ReadErrorMessage);
    std::fill(StretchBuffer.begin() + transferred, StretchBuffer.begin() + length, '\0');
    stretch = {StretchBuffer.data(), first, count};
    return StoreResult::Done();
}
