#include "store/file_access.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>

#include "datetime/date_time_text.h"
#include "platform/file_locks.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// A file the table still had open is closed when the new one takes its
// place; the store's callers close before they reopen in any case.
bool OpenTableFile(Table& table, FileCreation creation, FileWriting writing) {
    FileHandle file = OpenStoreFile(table.files.TablePath(), creation, writing);
    if (!file.IsOpen())
        return false;
    table.handle = std::move(file);
    return true;
}

StoreResult OpenTableFileAtEnd(Table& table, FileWriting writing) {
    bool positioned = false;
    FileHandle file = OpenStoreFileAtEnd(table.files.TablePath(), writing, positioned);
    if (!file.IsOpen())
        return FailWith(table, CantAppendMessage, SystemCause("open"));
    table.handle = std::move(file);
    if (!positioned)
        return FailWith(table, SeekErrorMessage);
    return StoreResult::Done();
}

// Where record n starts, when it has a place in the file's 32-bit
// positions (n = 0, before the first record, has none).
bool PlaceOfRecord(const Table& table, std::uint32_t n, std::uint32_t& offset) {
    // Checked on its own: dataStart - recordLength is usually a place in
    // the file (among the field descriptors), where an append after a count
    // of 4294967295 records would otherwise land.
    if (n == 0)
        return false;
    const std::uint64_t start = RecordOffset(n, table.dataStart, table.recordLength);
    if (start > 0xFFFFFFFF)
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
StoreResult ReleaseWalk(Table& table) {
    if (!ReleaseReadStretch(table.handle))
        return FailWith(table, UnlockErrorMessage, SystemCause("unlock"));
    return StoreResult::Done();
}

}  // namespace

StoreResult CreateStoreFile(Table& table) {
    if (OpenTableFile(table, FileCreation::CreateNew, FileWriting::AtPosition))
        return StoreResult::Done();
    return FailWith(table, CantCreateMessage, SystemCause("open"));
}

StoreResult OpenForAppend(Table& table) {
    return OpenTableFileAtEnd(table, FileWriting::AtPosition);
}

StoreResult SetPosition(Table& table, std::uint32_t distance, SeekOrigin origin) {
    std::uint32_t reached = 0;
    if (!SetStoreFilePosition(table.handle, distance, origin, reached))
        return FailWith(table, SeekErrorMessage, SystemCause("seek"));
    return StoreResult::Done();
}

StoreResult LockRange(Table& table, std::uint32_t offset, std::uint32_t length) {
    if (StoreResult released = ReleaseWalk(table); !released)
        return released;
    if (!LockFileRange(table.handle, offset, length))
        return FailWith(table, LockErrorMessage, SystemCause("lock"));
    return StoreResult::Done();
}

// The allowance is drawn on only once the range is found held, so a run
// that never meets another's lock never starts its clock.
StoreResult LockRangeWaiting(Table& table, std::uint32_t offset, std::uint32_t length) {
    if (StoreResult released = ReleaseWalk(table); !released)
        return released;
    // A table that was given no allowance waits the bound on its own.
    LockWaitAllowance ownBound;
    LockWaitAllowance* allowance = table.lockWait;
    if (!LockFileRangeWaiting(table.handle, offset, length,
                              allowance != nullptr ? *allowance : ownBound)) {
        return FailWith(table, LockErrorMessage, SystemCause("lock"));
    }
    return StoreResult::Done();
}

StoreResult UnlockRange(Table& table, std::uint32_t offset, std::uint32_t length) {
    if (!UnlockFileRange(table.handle, offset, length))
        return FailWith(table, UnlockErrorMessage, SystemCause("unlock"));
    return StoreResult::Done();
}

StoreResult RecordStart(Table& table, std::uint32_t n, std::uint32_t& offset) {
    if (!PlaceOfRecord(table, n, offset))
        return FailWith(table, SeekErrorMessage);
    return StoreResult::Done();
}

StoreResult SeekRecord(Table& table, std::uint32_t n) {
    std::uint32_t offset = 0;
    if (!PlaceOfRecord(table, n, offset))
        return FailWith(table, SeekErrorMessage);
    return SetPosition(table, offset, SeekOrigin::FromStart);
}

StoreResult WriteEndMark(Table& table) {
    if (StoreResult written = WriteBytes(table, EndMark.data(), EndMark.size()); !written)
        return written;
    return FlushTable(table);
}

// The entry is lost when the log cannot be opened or created (or no path
// for it could be made); nothing else reports it, and a failed write of
// the entry has nowhere to be reported either.
void LogFileErrorTo(const char* logPath, const char* path, std::string_view message) {
    FileHandle log = OpenErrorLog(logPath);
    if (!log.IsOpen())
        return;
    LogEntry entry{};
    const std::size_t length = BuildLogEntry(entry, path, message);
    (void)WriteStoreFile(log, entry.data(), static_cast<std::uint32_t>(length));
}

namespace {

// The byte far past any error log's end whose lock says a run is noting a
// failure once a minute: taken without waiting, so a run that finds it
// held leaves the entry to the run that holds it.
constexpr std::uint32_t OncePerMinuteLockOffset = 0xFFFFFFF0u;
// How far back the log is looked through for the same entry.
constexpr std::uint32_t OncePerMinuteLookBack = 8192;
constexpr long OncePerMinuteSeconds = 60;

// The local moment "YYYY/MM/DD" and "HH:MM:SS" name, as seconds; -1 when
// they name none.
long long SecondsOf(std::string_view date, std::string_view time) {
    if (date.size() != 10 || time.size() != 8)
        return -1;
    std::tm moment{};
    if (std::sscanf(std::string(date).c_str(), "%4d/%2d/%2d", &moment.tm_year, &moment.tm_mon,
                    &moment.tm_mday) != 3 ||
        std::sscanf(std::string(time).c_str(), "%2d:%2d:%2d", &moment.tm_hour, &moment.tm_min,
                    &moment.tm_sec) != 3) {
        return -1;
    }
    moment.tm_year -= 1900;
    moment.tm_mon -= 1;
    moment.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&moment));
}

// The moment of the last entry in tail with path and message; -1 when none.
long long LastEntrySeconds(std::string_view tail, std::string_view path, std::string_view message) {
    std::string lines(LogLineEnd);
    lines += path;
    lines += LogLineEnd;
    lines += message.substr(0, LogMessageCapacity);
    lines += LogLineEnd;
    // "DATE" LineEnd "TIME", then the path and message lines.
    constexpr std::size_t Stamp = 10 + LogLineEnd.size() + 8;
    const std::size_t at = tail.rfind(lines);
    if (at == std::string_view::npos || at < Stamp)
        return -1;
    return SecondsOf(tail.substr(at - Stamp, 10), tail.substr(at - 8, 8));
}

}  // namespace

void LogFileErrorOncePerMinute(const char* logPath, const char* path, std::string_view message) {
    FileHandle log = OpenErrorLog(logPath);
    if (!log.IsOpen() || !LockFileRange(log, OncePerMinuteLockOffset, 1))
        return;
    std::uint64_t length = 0;
    std::string tail;
    if (StoreFileLength(log, length) && length > 0) {
        const std::uint64_t start =
            length > OncePerMinuteLookBack ? length - OncePerMinuteLookBack : 0;
        tail.resize(static_cast<std::size_t>(length - start));
        log.position = start;
        std::uint32_t got = 0;
        if (!ReadStoreFile(log, tail.data(), static_cast<std::uint32_t>(tail.size()), got,
                           LockedBytes::Ignore))
            got = 0;
        tail.resize(got);
    }
    LogEntry entry{};
    const std::size_t size = BuildLogEntry(entry, path, message);
    const std::string_view written(entry.data(), size);
    // The entry's own first two lines are this moment, as the log writes it.
    const long long now =
        SecondsOf(written.substr(0, 10), written.substr(10 + LogLineEnd.size(), 8));
    const long long last = LastEntrySeconds(tail, path, message);
    if (last >= 0 && now >= last && now - last < OncePerMinuteSeconds)
        return;
    (void)WriteStoreFile(log, entry.data(), static_cast<std::uint32_t>(size));
}

StoreResult FailWith(const Table& table, std::string_view message, FailureCause cause) {
    return StoreResult::FailedOn(table.files.Path(beside::ErrorLog).data(), table.files.TablePath(),
                                 message, cause);
}

void LogFailure(const StoreResult& result) {
    for (const FailureEntry& entry : result.Entries())
        LogFileErrorTo(entry.log.c_str(), entry.path.c_str(), entry.message);
}

StoreResult ReadBytes(Table& table, void* buffer, std::uint32_t count, std::uint32_t& transferred,
                      LockedBytes locked) {
    if (!ReadStoreFile(table.handle, buffer, count, transferred, locked, table.lockWait))
        return FailWith(table, ReadErrorMessage, SystemCause("read"));
    return StoreResult::Done();
}

StoreResult WriteBytes(Table& table, const void* buffer, std::uint32_t count,
                       WrittenBytes written) {
    if (!WriteStoreFile(table.handle, buffer, count, written))
        return FailWith(table, WriteErrorMessage, SystemCause("write"));
    return StoreResult::Done();
}

StoreResult FlushTable(Table& table) {
    if (!FlushStoreFile(table.handle))
        return FailWith(table, FlushErrorMessage, SystemCause("flush"));
    return StoreResult::Done();
}
