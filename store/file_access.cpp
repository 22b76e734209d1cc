#include "store/file_access.h"

#include <algorithm>
#include <array>

#include "datetime/date_time_text.h"
#include "platform/file_locks.h"
#include "store/program_path.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

// A file the slot still had open is closed when the new one takes its
// place; the store's callers close before they reopen in any case.
bool OpenSlotFile(std::uint16_t slot, FileCreation creation, FileWriting writing) {
    TableSlot& table = TableSlots[slot];
    FileHandle file = OpenStoreFile(table.path.data(), creation, writing);
    if (!file.IsOpen())
        return false;
    table.handle = std::move(file);
    return true;
}

StoreResult OpenSlotFileAtEnd(std::uint16_t slot, FileWriting writing) {
    TableSlot& table = TableSlots[slot];
    bool positioned = false;
    FileHandle file = OpenStoreFileAtEnd(table.path.data(), writing, positioned);
    if (!file.IsOpen())
        return FailWith(slot, CantAppendMessage);
    table.handle = std::move(file);
    if (!positioned)
        return FailWith(slot, SeekErrorMessage);
    return StoreResult::Done();
}

// Where record n starts: dataStart + (n - 1) x recordLength, worked out in
// 64 bits. A record whose offset does not fit the file's 32-bit positions
// (or n = 0, before the first record) has no place, rather than wrapping
// round onto another record's.
bool RecordOffset(const TableSlot& table, std::uint32_t n, std::uint32_t& offset) {
    // Checked on its own: dataStart - recordLength is usually a place in
    // the file (among the field descriptors), where an append after a count
    // of 4294967295 records would otherwise land.
    if (n == 0)
        return false;
    const std::int64_t start = static_cast<std::int64_t>(table.dataStart) +
                               (static_cast<std::int64_t>(n) - 1) * table.recordLength;
    if (start < 0 || start > 0xFFFFFFFF)
        return false;
    offset = static_cast<std::uint32_t>(start);
    return true;
}

// Each line of an entry ends with a line feed and then a carriage return.
constexpr std::string_view LogLineEnd = "\x0A\x0D";
constexpr std::size_t LogMessageCapacity = 255;

// Date, time, path and message with their line ends: at most 10 + 8 + 255
// + 255 characters and 8 line-end bytes.
using LogEntry = std::array<char, 600>;

std::size_t BuildLogEntry(LogEntry& entry, std::string_view failingPath, std::string_view message) {
    std::array<char, DateTextSize> date{};
    std::array<char, TimeTextSize> time{};
    GetDateTimeText(date.data(), time.data());
    std::size_t used = 0;
    auto append = [&](std::string_view text) {
        const std::size_t count = std::min(text.size(), entry.size() - used);
        std::copy_n(text.begin(), count, entry.begin() + static_cast<std::ptrdiff_t>(used));
        used += count;
    };
    for (std::string_view line : {std::string_view(date.data()), std::string_view(time.data()),
                                  failingPath, message.substr(0, LogMessageCapacity)}) {
        append(line);
        append(LogLineEnd);
    }
    return used;
}

// Opened and created for appending: each entry goes down in one write at
// the end of the file, so entries of runs logging at the same moment follow
// one another instead of landing on the same old end.
//
// Two runs that both find no log race to create it, and only one creation
// can win; the other opens the log the winner has just made, so its entry
// is not lost.
FileHandle OpenErrorLog(const char* path) {
    FileHandle log = OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::AtEnd);
    if (log.IsOpen())
        return log;
    log = OpenStoreFile(path, FileCreation::CreateNew, FileWriting::AtEnd);
    if (log.IsOpen())
        return log;
    return OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::AtEnd);
}

// A walk's shared lock goes before any exclusive lock is taken: it would
// otherwise be turned into the exclusive one where they meet, or have this
// run wait for another walk that waits for this one.
StoreResult ReleaseWalk(std::uint16_t slot) {
    if (!ReleaseReadStretch(TableSlots[slot].handle))
        return FailWith(slot, UnlockErrorMessage);
    return StoreResult::Done();
}

}  // namespace

StoreResult CreateStoreFile(std::uint16_t slot) {
    if (OpenSlotFile(slot, FileCreation::CreateNew, FileWriting::AtPosition))
        return StoreResult::Done();
    return FailWith(slot, CantCreateMessage);
}

StoreResult OpenForAppend(std::uint16_t slot) {
    return OpenSlotFileAtEnd(slot, FileWriting::AtPosition);
}

StoreResult OpenForReading(std::uint16_t slot) {
    return OpenSlotFileAtEnd(slot, FileWriting::Never);
}

StoreResult SetPosition(std::uint16_t slot, std::uint32_t distance, SeekOrigin origin) {
    std::uint32_t reached = 0;
    if (!SetStoreFilePosition(TableSlots[slot].handle, distance, origin, reached))
        return FailWith(slot, SeekErrorMessage);
    return StoreResult::Done();
}

StoreResult LockRange(std::uint16_t slot, std::uint32_t offset, std::uint32_t length) {
    if (StoreResult released = ReleaseWalk(slot); !released)
        return released;
    if (!LockFileRange(TableSlots[slot].handle, offset, length))
        return FailWith(slot, LockErrorMessage);
    return StoreResult::Done();
}

// The allowance is drawn on only once the range is found held, so a run
// that never meets another's lock never starts its clock.
StoreResult LockRangeWaiting(std::uint16_t slot, std::uint32_t offset, std::uint32_t length) {
    if (StoreResult released = ReleaseWalk(slot); !released)
        return released;
    // A slot that was given no allowance waits the bound on its own.
    LockWaitAllowance ownBound;
    LockWaitAllowance* allowance = TableSlots[slot].lockWait;
    if (!LockFileRangeWaiting(TableSlots[slot].handle, offset, length,
                              allowance != nullptr ? *allowance : ownBound)) {
        return FailWith(slot, LockErrorMessage);
    }
    return StoreResult::Done();
}

StoreResult UnlockRange(std::uint16_t slot, std::uint32_t offset, std::uint32_t length) {
    if (!UnlockFileRange(TableSlots[slot].handle, offset, length))
        return FailWith(slot, UnlockErrorMessage);
    return StoreResult::Done();
}

StoreResult RecordStart(std::uint16_t slot, std::uint32_t n, std::uint32_t& offset) {
    if (!RecordOffset(TableSlots[slot], n, offset))
        return FailWith(slot, SeekErrorMessage);
    return StoreResult::Done();
}

StoreResult SeekRecord(std::uint16_t slot, std::uint32_t n) {
    std::uint32_t offset = 0;
    const bool placed = RecordOffset(TableSlots[slot], n, offset);
    if (!placed)
        LogFileError(slot, SeekErrorMessage);  // what the positioning would log
    if (!placed || !SetPosition(slot, offset, SeekOrigin::FromStart)) {
        // Logged a second time on purpose: a failed record seek has always
        // left the failure twice in the log, once from the positioning and
        // once from here.
        return FailWith(slot, SeekErrorMessage);
    }
    return StoreResult::Done();
}

StoreResult WriteEndMark(std::uint16_t slot) {
    if (StoreResult written = WriteBytes(slot, EndMark.data(), EndMark.size()); !written)
        return written;
    return FlushSlot(slot);
}

void LogFileError(std::uint16_t slot, std::string_view message) {
    LogFileErrorAt(TableSlots[slot].path.data(), message);
}

// The entry is lost when the log cannot be opened or created (or no path
// for it could be made); nothing else reports it, and a failed write of
// the entry has nowhere to be reported either.
void LogFileErrorAt(const char* path, std::string_view message) {
    std::array<char, PathCapacity + 1> logPath{};
    BuildSiblingPath(logPath, ".ERR");
    FileHandle log = OpenErrorLog(logPath.data());
    if (!log.IsOpen())
        return;
    LogEntry entry{};
    const std::size_t length = BuildLogEntry(entry, path, message);
    (void)WriteStoreFile(log, entry.data(), static_cast<std::uint32_t>(length));
}

StoreResult FailWith(std::uint16_t slot, std::string_view message) {
    LogFileError(slot, message);
    return StoreResult::Failed(message);
}

StoreResult ReadBytes(std::uint16_t slot, void* buffer, std::uint32_t count,
                      std::uint32_t& transferred, LockedBytes locked) {
    if (!ReadStoreFile(TableSlots[slot].handle, buffer, count, transferred, locked,
                       TableSlots[slot].lockWait))
        return FailWith(slot, ReadErrorMessage);
    return StoreResult::Done();
}

StoreResult WriteBytes(std::uint16_t slot, const void* buffer, std::uint32_t count,
                       WrittenBytes written) {
    if (!WriteStoreFile(TableSlots[slot].handle, buffer, count, written))
        return FailWith(slot, WriteErrorMessage);
    return StoreResult::Done();
}

StoreResult FlushSlot(std::uint16_t slot) {
    if (!FlushStoreFile(TableSlots[slot].handle))
        return FailWith(slot, FlushErrorMessage);
    return StoreResult::Done();
}
