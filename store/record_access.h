// What the guestbook commands see of the table store: open the table, read
// record n, append, rewrite record n, change record n under its lock, close.
// Every operation reports a StoreResult whose failure carries the message
// the visitor is shown.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/store_file.h"
#include "store/store_result.h"

// Opens the table on the slot, creating and initialising it when missing.
StoreResult OpenTable(std::uint16_t slot);

// Opens the table on the slot as OpenTable does, but never creates it: a
// missing file fails with "Can't Append File". With FileWriting::Never the
// file is opened for reading alone, so nothing on the slot can write to it.
StoreResult OpenExistingTable(std::uint16_t slot, FileWriting writing);

// Opens the table on the slot from a file the caller has opened and
// checked itself (the operator's tool, which opens its TABLE once and
// works from that descriptor): positioned at its end, then accepted as
// OpenExistingTable accepts a table.
StoreResult OpenTableFrom(std::uint16_t slot, FileHandle file);

// What a change does with record n once it has been read under the
// record's lock: true when the slot's record, changed, is to be written
// back. A borrowed callable: it lives only for the call it is passed to.
class RecordChange {
  public:
    template <class Change>
    requires(!std::same_as<std::remove_cvref_t<Change>, RecordChange> &&
             std::is_invocable_r_v<bool, Change&, std::uint16_t>)
        RecordChange(Change&& change)  // NOLINT: converts a lambda at the call
        : change_(std::addressof(change)), call_([](void* borrowed, std::uint16_t slot) -> bool {
              return (*static_cast<std::remove_reference_t<Change>*>(borrowed))(slot);
          }) {}
    bool operator()(std::uint16_t slot) const { return call_(change_, slot); }

  private:
    void* change_;
    bool (*call_)(void*, std::uint16_t);
};

// Reads record n, hands the slot to change, and writes the record back
// when change says so, all under record n's lock, so that no other run's
// rewrite of the record can fall between the read and the write and be
// lost. A record the change leaves alone is not written. A failed read
// never reaches change.
StoreResult ChangeRecord(std::uint16_t slot, std::uint32_t n, RecordChange change);

// Reads the header again, so that records other runs have appended since
// the table was opened are seen; a header that cannot be read leaves the
// counts from before. The count is taken down to the records the file
// holds. Every record read does this first; a walk that reads many records
// at once (the search) does it before each stretch.
StoreResult RefreshRecordCount(std::uint16_t slot);

// Reads record n (1-based) into the slot's record buffer and deletionFlag,
// refreshing recordCount from the header first.
StoreResult ReadRecord(std::uint16_t slot, std::uint32_t n);

// What an append that succeeded does with its locks.
enum class AppendLocks : std::uint8_t {
    Released,  // the header lock, then the record's, let go of at once
    // Left for CloseTable to release, for a caller that closes the table
    // as soon as it is done with the new record: the close lets go of both
    // at once, so unlocking them first would serve nothing.
    HeldUntilClose,
};

// Appends the slot's record after the last record the header counts while
// the header lock is held, and leaves that record's number in recordCount.
// A failed append leaves what locks it took for the close.
StoreResult AppendRecord(std::uint16_t slot, AppendLocks locks = AppendLocks::Released);

// Rewrites record n in place under its lock.
StoreResult RewriteRecord(std::uint16_t slot, std::uint32_t n);

// Closes the slot's file, which releases every lock taken through it.
// Whatever was written was flushed before its operation reported it done,
// so a close the system reports as failed loses nothing and is not
// reported.
void CloseTable(std::uint16_t slot);

// The header lock (bytes 0 to 31) that an append holds from before its
// record is positioned until the header is rewritten.
StoreResult LockHeader(std::uint16_t slot);
StoreResult UnlockHeader(std::uint16_t slot);
// The record lock: the first byte, the flag, of record n.
StoreResult LockRecord(std::uint16_t slot, std::uint32_t n);
StoreResult UnlockRecord(std::uint16_t slot, std::uint32_t n);
