// The table store's layer over the file calls. Every operation works on one
// slot's file and returns 1 or 0; a failure is appended to the error log
// (except on WorkSlot, the log's own slot) and its message left in
// LastErrorText.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"
#include "platform/store_file.h"

// The position the last successful SetPosition reached, on whichever slot:
// LockRange and UnlockRange start there, so a lock must follow directly on
// the positioning it refers to.
extern std::uint32_t LastSeekPosition;

// What this run may still wait for other runs' locks, on any slot: reads
// of records and writers' locks all draw on it. InitTableSlots renews it
// for each run.
extern LockWaitAllowance RunLockWait;

inline constexpr std::string_view CantCreateMessage = "Can't Create New File";
inline constexpr std::string_view CantAppendMessage = "Can't Append File";
inline constexpr std::string_view SeekErrorMessage = "File Record Seek Error";
inline constexpr std::string_view LockErrorMessage = "File Record Lock Error Has Occured";
inline constexpr std::string_view UnlockErrorMessage = "File Record Unlock Error Has Occured";
inline constexpr std::string_view ReadErrorMessage = "File Record Read Error";
inline constexpr std::string_view WriteErrorMessage = "File Record Write Error";
inline constexpr std::string_view FlushErrorMessage = "File Cache Flush Error Has Occured";
inline constexpr std::string_view IncorrectTableMessage = "InCorrect Database File";

std::uint16_t CreateStoreFile(std::uint16_t slot);
// As CreateStoreFile, for a file another run may be creating at the same
// moment: when that run's file is there first, it is opened instead (at its
// end) and created is false. Only a creation that fails with no file made
// in its place is logged.
std::uint16_t CreateOrOpenStoreFile(std::uint16_t slot, bool& created);
std::uint16_t OpenForAppend(std::uint16_t slot);
// Opens the slot's existing file for reading only, at its end.
std::uint16_t OpenForReading(std::uint16_t slot);
std::uint16_t SetPosition(std::uint16_t slot, std::uint32_t distance, SeekOrigin origin);
std::uint16_t LockRange(std::uint16_t slot, std::uint32_t length);
// As LockRange, but another run's lock on the range is waited for within
// RunLockWait; only a lock still held then is a failure, logged as
// LockRange logs it. Waiting itself is never logged.
std::uint16_t LockRangeWaiting(std::uint16_t slot, std::uint32_t length);
std::uint16_t UnlockRange(std::uint16_t slot, std::uint32_t length);
std::uint16_t SeekRecord(std::uint16_t slot, std::uint32_t n);
std::uint16_t WriteEndMark(std::uint16_t slot);
void LogFileError(std::uint16_t slot, std::string_view message);
// The same entry for a file of the store's that has no slot (the change
// counts beside the table): path is the file whose operation failed.
void LogFileErrorAt(const char* path, std::string_view message);
std::uint16_t OpenErrorLog(std::uint16_t slot);

// Stores message as LastErrorText, cut to 255 characters.
void SetLastErrorText(std::string_view message);

// Reads and writes on the slot's file with the store's messages: a failed
// read logs "File Record Read Error", a failed write "File Record Write
// Error", a failed flush "File Cache Flush Error Has Occured". A read
// leaves in transferred how many bytes the file held (fewer only at its end).
std::uint16_t ReadBytes(std::uint16_t slot, void* buffer, std::uint32_t count,
                        std::uint32_t& transferred, LockedBytes locked = LockedBytes::Refuse);
std::uint16_t WriteBytes(std::uint16_t slot, const void* buffer, std::uint32_t count);
std::uint16_t FlushSlot(std::uint16_t slot);
