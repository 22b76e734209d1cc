// What the guestbook commands see of the table store: open the table, read
// record n, append, rewrite record n, change record n under its lock, close.
// Every operation reports a StoreResult whose failure carries the message
// the visitor is shown.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "platform/file_locks.h"
#include "platform/store_file.h"
#include "store/store_result.h"
#include "store/table_layout.h"

struct Table;

// Opens the table, creating and initialising it when missing. Until it is
// closed, the table's waits for other runs' locks draw on lockWait, which
// outlives it.
StoreResult OpenTable(Table& table, LockWaitAllowance& lockWait);

// Opens the table from a file the caller has opened and
// checked itself (the operator's tool, which opens its TABLE once and
// works from that descriptor): positioned at its end, then accepted as
// OpenTable accepts a table.
StoreResult OpenTableFrom(Table& table, FileHandle file, LockWaitAllowance& lockWait);

// What a change does with record n once it has been read under the
// record's lock: true when the entry, changed, is to be written back. A
// borrowed callable: it lives only for the call it is passed to.
class RecordChange {
  public:
    template <class Change>
    requires(!std::same_as<std::remove_cvref_t<Change>, RecordChange> &&
             std::is_invocable_r_v<bool, Change&, GuestEntry&>)
        RecordChange(Change&& change)  // NOLINT: converts a lambda at the call
        : change_(std::addressof(change)), call_([](void* borrowed, GuestEntry& entry) -> bool {
              return (*static_cast<std::remove_reference_t<Change>*>(borrowed))(entry);
          }) {}
    bool operator()(GuestEntry& entry) const { return call_(change_, entry); }

  private:
    void* change_;
    bool (*call_)(void*, GuestEntry&);
};

// Reads record n into entry, hands it to change, and writes it back
// when change says so, all under record n's lock, so that no other run's
// rewrite of the record can fall between the read and the write and be
// lost. A record the change leaves alone is not written. A failed read
// never reaches change.
StoreResult ChangeRecord(Table& table, std::uint32_t n, GuestEntry& entry, RecordChange change);

// Reads the header again, so that records other runs have appended since
// the table was opened are seen; a header that cannot be read leaves the
// counts from before. The count is taken down to the records the file
// holds. Every record read does this first; a walk that reads many records
// at once (the search) does it before each stretch.
StoreResult RefreshRecordCount(Table& table);

// Reads record n (1-based) into entry, refreshing recordCount from the
// header first.
StoreResult ReadRecord(Table& table, std::uint32_t n, GuestEntry& entry);

// Reads the entries.size() consecutive records from record first on (the
// window of a list page) into entries, in one read, at the places and with
// the count the header last read gives them, as ReadRecord reads each: the
// bytes under the same shared lock, a record past the end the file had
// when it was counted reading as a live record with empty values. read is
// how many were read whole; a failure (the read's, or a file that has
// since grown shorter, or a record with no place in the file) is the one
// of the first record not read whole, and leaves those before it read.
StoreResult ReadRecords(Table& table, std::uint32_t first, std::span<GuestEntry* const> entries,
                        std::uint32_t& read);

// What an append that succeeded does with its locks.
enum class AppendLocks : std::uint8_t {
    Released,  // the header lock, then the record's, let go of at once
    // Left for CloseTable to release, for a caller that closes the table
    // as soon as it is done with the new record: the close lets go of both
    // at once, so unlocking them first would serve nothing.
    HeldUntilClose,
};

// Appends entry after the last record the header counts while
// the header lock is held, and leaves that record's number in recordCount.
// A failed append leaves what locks it took for the close.
StoreResult AppendRecord(Table& table, const GuestEntry& entry,
                         AppendLocks locks = AppendLocks::Released);

// Rewrites record n in place with entry, under its lock.
StoreResult RewriteRecord(Table& table, std::uint32_t n, const GuestEntry& entry);

// Closes the table's file, which releases every lock taken through it.
// Whatever was written was flushed before its operation reported it done,
// so a close the system reports as failed loses nothing and is not
// reported.
void CloseTable(Table& table);

// The store's locks for a program that works on the table's file itself
// (the operator's backup and repair, which read tables the store would
// refuse), taken where the store's writers take theirs and waited for
// until deadline. The header lock keeps every append out while it is held;
// a reader's shared lock over a stretch keeps out every write of a record
// whose lock byte lies in it (and, over the header, every append).
[[nodiscard]] bool LockTableHeader(const FileHandle& file,
                                   std::chrono::steady_clock::time_point deadline);
[[nodiscard]] bool ShareTableStretch(const FileHandle& file, std::uint64_t offset,
                                     std::uint64_t length,
                                     std::chrono::steady_clock::time_point deadline);
[[nodiscard]] bool UnshareTableStretch(const FileHandle& file, std::uint64_t offset,
                                       std::uint64_t length);

// The header lock (bytes 0 to 31) that an append holds from before its
// record is positioned until the header is rewritten.
StoreResult LockHeader(Table& table);
StoreResult UnlockHeader(Table& table);
// The record lock: the first byte, the flag, of record n.
StoreResult LockRecord(Table& table, std::uint32_t n);
