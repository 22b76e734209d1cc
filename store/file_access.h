// The table store's layer over the file calls. Every operation works on one
// table's file and reports a StoreResult; a failure carries the error log's
// entry beside the table for its caller to log (LogFailure).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"
#include "platform/store_file.h"
#include "store/store_result.h"

struct Table;

inline constexpr std::string_view CantCreateMessage = "Can't Create New File";
inline constexpr std::string_view CantAppendMessage = "Can't Append File";
inline constexpr std::string_view SeekErrorMessage = "File Record Seek Error";
inline constexpr std::string_view LockErrorMessage = "File Record Lock Error Has Occured";
inline constexpr std::string_view UnlockErrorMessage = "File Record Unlock Error Has Occured";
inline constexpr std::string_view ReadErrorMessage = "File Record Read Error";
inline constexpr std::string_view WriteErrorMessage = "File Record Write Error";
inline constexpr std::string_view FlushErrorMessage = "File Cache Flush Error Has Occured";
inline constexpr std::string_view IncorrectTableMessage = "InCorrect Database File";

// Creates the table's file, failing when it exists.
StoreResult CreateStoreFile(Table& table);
StoreResult OpenForAppend(Table& table);
StoreResult SetPosition(Table& table, std::uint32_t distance, SeekOrigin origin);
// Exclusive locks on [offset, offset + length) of the table's file. LockRange
// fails at once on another run's lock; LockRangeWaiting waits for it within
// the allowance the table was given, and only a lock still held then is a
// failure, reported as LockRange reports it. Waiting itself is never a
// failure.
StoreResult LockRange(Table& table, std::uint32_t offset, std::uint32_t length);
StoreResult LockRangeWaiting(Table& table, std::uint32_t offset, std::uint32_t length);
StoreResult UnlockRange(Table& table, std::uint32_t offset, std::uint32_t length);
// Positions at record n (1-based).
StoreResult SeekRecord(Table& table, std::uint32_t n);
// Where record n starts; failed as a seek when it has no
// place a 32-bit file position reaches.
StoreResult RecordStart(Table& table, std::uint32_t n, std::uint32_t& offset);
StoreResult WriteEndMark(Table& table);
// Appends an entry to the error log at logPath: path is the file whose
// operation failed (the table, or a file beside it).
void LogFileErrorTo(const char* logPath, const char* path, std::string_view message);
// The same entry, unless the log's last entries already hold one with the
// same path and message from the last 60 seconds: for a failure that may
// come with every request for as long as it lasts (an outside service that
// does not answer), which the log then says once a minute at most. Of runs
// that note it at the same moment, one writes it.
void LogFileErrorOncePerMinute(const char* logPath, const char* path, std::string_view message);
// The failed result with message and cause, whose entry in the error log
// beside the table names the table's file; the entry's message line is
// message with the cause after it ("Can't Append File (open: Permission
// denied)").
StoreResult FailWith(const Table& table, std::string_view message, FailureCause cause = {});
// Writes the entries of a failed result in their error logs, in order:
// the one call that logs a store failure, made once by whoever decides
// what the failure becomes (a page, the tool's message, a failure let
// through). Nothing for a result that was done.
void LogFailure(const StoreResult& result);

// Reads and writes on the table's file with the store's messages: a failed
// read fails with "File Record Read Error", a failed write "File Record
// Write Error", a failed flush "File Cache Flush Error Has Occured". A read
// leaves in transferred how many bytes the file held (fewer only at its end).
StoreResult ReadBytes(Table& table, void* buffer, std::uint32_t count, std::uint32_t& transferred,
                      LockedBytes locked = LockedBytes::Refuse);
StoreResult WriteBytes(Table& table, const void* buffer, std::uint32_t count,
                       WrittenBytes written = WrittenBytes::Check);
StoreResult FlushTable(Table& table);
