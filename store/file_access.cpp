#include "store/file_access.h"

#include <algorithm>
#include <array>

#include "datetime/date_time_text.h"
#include "platform/file_locks.h"
#include "store/program_path.h"
#include "store/record_access.h"
#include "store/table_slot.h"

std::uint32_t LastSeekPosition = 0;
LockWaitAllowance RunLockWait;

namespace {

// A file the slot still had open is closed when the new one takes its
// place (a Windows handle would stay open, unreachable, until the process
// ended); the store's callers close before they reopen in any case.
std::uint16_t OpenSlotFile(std::uint16_t slot, FileCreation creation, FileWriting writing) {
    TableSlot& table = TableSlots[slot];
    FileHandle file = OpenStoreFile(table.path.data(), creation, writing);
    if (!file.IsOpen())
        return 0;
    table.handle = std::move(file);
    return 1;
}

std::uint16_t CreateSlotFile(std::uint16_t slot, FileWriting writing) {
    if (OpenSlotFile(slot, FileCreation::CreateNew, writing) == 1)
        return 1;
    LogFileError(slot, CantCreateMessage);
    return 0;
}

std::uint16_t OpenSlotFileAtEnd(std::uint16_t slot, FileWriting writing) {
    if (OpenSlotFile(slot, FileCreation::OpenExisting, writing) == 0) {
        LogFileError(slot, CantAppendMessage);
        return 0;
    }
    return SetPosition(slot, 0, SeekOrigin::FromEnd);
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

// Date, time, path and message with their line ends: at most 10 + 8 + 255
// + 255 characters and 8 line-end bytes.
using LogEntry = std::array<char, 600>;

std::size_t BuildLogEntry(LogEntry& entry, std::string_view failingPath) {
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
                                  failingPath, LastErrorView()}) {
        append(line);
        append(LogLineEnd);
    }
    return used;
}

}  // namespace

void SetLastErrorText(std::string_view message) {
    // The message may be a view of LastErrorText itself.
    std::array<char, 256> copy{};
    std::copy_n(message.begin(), std::min(message.size(), copy.size() - 1), copy.begin());
    LastErrorText = copy;
}

std::uint16_t CreateStoreFile(std::uint16_t slot) {
    return CreateSlotFile(slot, FileWriting::AtPosition);
}

std::uint16_t CreateOrOpenStoreFile(std::uint16_t slot, bool& created) {
    created = OpenSlotFile(slot, FileCreation::CreateNew, FileWriting::AtPosition) == 1;
    if (created)
        return 1;
    if (OpenSlotFile(slot, FileCreation::OpenExisting, FileWriting::AtPosition) == 1) {
        return SetPosition(slot, 0, SeekOrigin::FromEnd);
    }
    LogFileError(slot, CantCreateMessage);
    return 0;
}

std::uint16_t OpenForAppend(std::uint16_t slot) {
    return OpenSlotFileAtEnd(slot, FileWriting::AtPosition);
}

std::uint16_t OpenForReading(std::uint16_t slot) {
    return OpenSlotFileAtEnd(slot, FileWriting::Never);
}

std::uint16_t SetPosition(std::uint16_t slot, std::uint32_t distance, SeekOrigin origin) {
    std::uint32_t reached = 0;
    if (!SetStoreFilePosition(TableSlots[slot].handle, distance, origin, reached)) {
        LogFileError(slot, SeekErrorMessage);
        return 0;
    }
    LastSeekPosition = reached;
    return 1;
}

std::uint16_t LockRange(std::uint16_t slot, std::uint32_t length) {
    if (!LockFileRange(TableSlots[slot].handle, LastSeekPosition, length)) {
        LogFileError(slot, LockErrorMessage);
        return 0;
    }
    return 1;
}

// The range is tried once before the allowance is drawn on, so a run that
// never meets another's lock never starts its clock.
std::uint16_t LockRangeWaiting(std::uint16_t slot, std::uint32_t length) {
    const FileHandle& file = TableSlots[slot].handle;
    if (LockFileRange(file, LastSeekPosition, length))
        return 1;
    if (!LockFileRangeWaiting(file, LastSeekPosition, length, RunLockWait.Deadline())) {
        LogFileError(slot, LockErrorMessage);
        return 0;
    }
    return 1;
}

std::uint16_t UnlockRange(std::uint16_t slot, std::uint32_t length) {
    if (!UnlockFileRange(TableSlots[slot].handle, LastSeekPosition, length)) {
        LogFileError(slot, UnlockErrorMessage);
        return 0;
    }
    return 1;
}

std::uint16_t CloseTable(std::uint16_t slot) {
    return TableSlots[slot].handle.Close() ? 1 : 0;
}

std::uint16_t SeekRecord(std::uint16_t slot, std::uint32_t n) {
    std::uint32_t offset = 0;
    const bool placed = RecordOffset(TableSlots[slot], n, offset);
    if (!placed)
        LogFileError(slot, SeekErrorMessage);  // what the positioning would log
    if (!placed || SetPosition(slot, offset, SeekOrigin::FromStart) == 0) {
        // Logged a second time on purpose: a failed record seek has always
        // left the failure twice in the log, once from the positioning and
        // once from here.
        LogFileError(slot, SeekErrorMessage);
        return 0;
    }
    return 1;
}

std::uint16_t WriteEndMark(std::uint16_t slot) {
    constexpr std::array<std::uint8_t, 2> endMark{0x0D, 0x1A};
    if (WriteBytes(slot, endMark.data(), endMark.size()) == 0)
        return 0;
    return FlushSlot(slot);
}

void LogFileError(std::uint16_t slot, std::string_view message) {
    if (slot == WorkSlot)
        return;
    LogFileErrorAt(TableSlots[slot].path.data(), message);
}

void LogFileErrorAt(const char* path, std::string_view message) {
    SetLastErrorText(message);
    TableSlot& log = TableSlots[WorkSlot];
    BuildSiblingPath(log.path, ".ERR");
    // The entry is lost when the log cannot be opened or created (or no
    // path for it could be made); nothing else reports it.
    if (OpenErrorLog(WorkSlot) == 0)
        return;
    LogEntry entry{};
    const std::size_t length = BuildLogEntry(entry, path);
    WriteStoreFile(log.handle, entry.data(), static_cast<std::uint32_t>(length));
    CloseTable(WorkSlot);
}

// Opened and created for appending: each entry goes down in one write at
// the end of the file, so entries of runs logging at the same moment follow
// one another instead of landing on the same old end.
//
// Two runs that both find no log race to create it, and only one creation
// can win; the other opens the log the winner has just made, so its entry
// is not lost.
std::uint16_t OpenErrorLog(std::uint16_t slot) {
    if (OpenSlotFileAtEnd(slot, FileWriting::AtEnd) == 1)
        return 1;
    if (CreateSlotFile(slot, FileWriting::AtEnd) == 1)
        return 1;
    return OpenSlotFileAtEnd(slot, FileWriting::AtEnd);
}

std::uint16_t ReadBytes(std::uint16_t slot, void* buffer, std::uint32_t count,
                        std::uint32_t& transferred, LockedBytes locked) {
    if (!ReadStoreFile(TableSlots[slot].handle, buffer, count, transferred, locked, &RunLockWait)) {
        LogFileError(slot, ReadErrorMessage);
        return 0;
    }
    return 1;
}

std::uint16_t WriteBytes(std::uint16_t slot, const void* buffer, std::uint32_t count) {
    if (!WriteStoreFile(TableSlots[slot].handle, buffer, count)) {
        LogFileError(slot, WriteErrorMessage);
        return 0;
    }
    return 1;
}

std::uint16_t FlushSlot(std::uint16_t slot) {
    if (!FlushStoreFile(TableSlots[slot].handle)) {
        LogFileError(slot, FlushErrorMessage);
        return 0;
    }
    return 1;
}
