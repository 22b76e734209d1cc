// Record access under the store's locks. Writers coordinate with exclusive
// byte-range locks: the header lock while a record is appended, and a
// one-byte lock on the record's flag byte while any record is written; the
// header is unlocked before the record, or both go at once with the close.
// A writer that meets another run's lock waits its turn instead of failing
// at once, a run waiting StoreLockWait in all (the allowance the slot was
// given); only a lock still held then fails the write.
// Readers take no exclusive locks: they read the header as it stands, and
// records under a shared lock over the stretch they are copied from, so a
// record another run is writing is read once that write is done
// (store/dbase_record.cpp, platform/store_file.h).
#include "store/record_access.h"

#include <string>

#include "platform/file_locks.h"
#include "store/dbase_header.h"
#include "store/dbase_record.h"
#include "store/file_access.h"
#include "store/table_slot.h"

namespace {

constexpr std::uint32_t RecordLockLength = 1;

// The first run finds no table. It builds the empty table in a file of its
// own beside it, under a name no other run uses, flushed, and only then
// gives it the table's name: a name another run may already have given
// its own table, in which case that one is the table and this run's file
// goes. So the table appears whole or not at all, and no run ever opens
// one half built or waits for one to be finished. A run killed while it
// builds leaves its own file, which nothing else opens.
StoreResult BuildTableAside(std::uint16_t slot, const std::string& aside) {
    TableSlot& table = TableSlots[slot];
    table.handle = OpenStoreFile(aside.c_str(), FileCreation::CreateNew, FileWriting::AtPosition);
    if (!table.handle.IsOpen() && RemoveName(aside.c_str())) {
        // Left by a killed run of an earlier process with this one's id.
        table.handle =
            OpenStoreFile(aside.c_str(), FileCreation::CreateNew, FileWriting::AtPosition);
    }
    if (!table.handle.IsOpen())
        return FailWith(slot, CantCreateMessage);
    return BuildNewTable(slot);
}

StoreResult CreateTable(std::uint16_t slot) {
    const char* path = TableSlots[slot].path.data();
    const std::string aside = TemporarySibling(path);
    StoreResult built = BuildTableAside(slot, aside);
    bool taken = false;
    const bool linked = built && LinkNewName(aside.c_str(), path, taken);
    // Whatever happened, the name aside goes: linked, the table keeps the
    // other name; not, the file was never the table. A name left behind
    // is only an unused file beside the table.
    (void)RemoveName(aside.c_str());
    if (!built)
        return built;
    if (!linked && !taken)
        return FailWith(slot, CantCreateMessage);
    if (linked && !FlushDirectoryOf(path))
        return FailWith(slot, FlushErrorMessage);
    return OpenForAppend(slot);
}

// The reason is the result's; the caller decides what to show.
StoreResult RefuseOpenedTable(std::uint16_t slot, StoreResult refusal) {
    CloseTable(slot);
    return refusal;
}

// A link, directory, FIFO or device where the table should be is refused as
// a table of another kind is, and left as it is: nothing is created in its
// place, and nothing it leads to is opened.
StoreResult RefuseNonFile(std::uint16_t slot) {
    return RefuseOpenedTable(slot, FailWith(slot, IncorrectTableMessage));
}

// Records whose first byte lies in a file of length bytes, the two bytes of
// an end mark behind the last one aside.
std::uint64_t RecordsHeld(const TableSlot& table, std::uint64_t length) {
    if (table.recordLength == 0 || length <= table.dataStart)
        return 0;
    return (length - table.dataStart + table.recordLength - 1 - EndMark.size()) /
           table.recordLength;
}

// A header may count more records than the file holds (a byte edited by
// hand, a copy cut short): for reading, the count is taken down to the
// records there are, so that no walk through the table (a listing, a
// search, the operator's tool) runs on past its end. An append still
// numbers its record from the header itself, as it always has. The file's
// length is asked again only when the count passes what it was last seen
// to hold, as it does once another run has appended.
StoreResult CountRecordsHeld(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    if (table.recordCount <= RecordsHeld(table, table.knownLength))
        return StoreResult::Done();
    if (!StoreFileLength(table.handle, table.knownLength))
        return FailWith(slot, SeekErrorMessage);
    const std::uint64_t held = RecordsHeld(table, table.knownLength);
    if (table.recordCount > held)
        table.recordCount = static_cast<std::uint32_t>(held);
    return StoreResult::Done();
}

// Before every record read the header is read again, so records other
// runs appended since this run opened the table are seen; a header that
// cannot be read leaves the counts from before, which are as true as they
// were when the table was opened. The header lock is not asked about, here
// or when the table is opened: an appender holds it while it rewrites the
// count, which it does in one write after its record is on disk, so the
// count read is the one from before the append or the one after it, and
// either is true.
StoreResult PositionAtRecord(std::uint16_t slot, std::uint32_t n) {
    if (StoreResult counted = RefreshRecordCount(slot); !counted)
        return counted;
    return SeekRecord(slot, n);
}

// A program path the slots could not hold left no table path: refused
// before anything is opened, created or logged somewhere else.
bool RefuseMissingPath(std::uint16_t slot) {
    return TableSlots[slot].path[0] == '\0';
}

// The opened file is a whole guestbook table: waited for while another run
// builds it, then its header and descriptors checked.
StoreResult AcceptOpenedTable(std::uint16_t slot) {
    // Opening left the position at the end of the file.
    TableSlots[slot].knownLength = TableSlots[slot].handle.position;
    if (StoreResult header = ReadHeader(slot, LockedBytes::Ignore); !header)
        return RefuseOpenedTable(slot, header);
    if (StoreResult descriptors = VerifyFieldDescriptors(slot); !descriptors)
        return RefuseOpenedTable(slot, descriptors);
    if (StoreResult counted = CountRecordsHeld(slot); !counted)
        return RefuseOpenedTable(slot, counted);
    return StoreResult::Done();
}

// Where the slot's file is positioned, as the start of the record a lock
// is for: SeekRecord has just put it there, inside 32-bit positions.
std::uint32_t PositionedRecordStart(std::uint16_t slot) {
    return static_cast<std::uint32_t>(TableSlots[slot].handle.position);
}

// Record n's lock, taken with the file positioned at the record.
StoreResult LockPositionedRecord(std::uint16_t slot, std::uint32_t& start) {
    start = PositionedRecordStart(slot);
    return LockRangeWaiting(slot, start, RecordLockLength);
}

// Record n written from the slot by write (flushed, unless write is an
// append's) under its lock, which stays taken; start is where the lock
// begins.
StoreResult WriteUnderRecordLock(std::uint16_t slot, std::uint32_t n, std::uint32_t& start,
                                 StoreResult (*write)(std::uint16_t) = WriteRecordBody) {
    if (StoreResult positioned = SeekRecord(slot, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(slot, start); !locked)
        return locked;
    return write(slot);
}

}  // namespace

StoreResult RefreshRecordCount(std::uint16_t slot) {
    if (!ReadHeader(slot, LockedBytes::Ignore))
        return StoreResult::Done();
    return CountRecordsHeld(slot);
}

StoreResult OpenTable(std::uint16_t slot) {
    if (RefuseMissingPath(slot))
        return StoreResult::Failed(CantAppendMessage);
    if (!OpenForAppend(slot)) {
        if (PathHoldsNoRegularFile(TableSlots[slot].path.data()))
            return RefuseNonFile(slot);
        if (StoreResult created = CreateTable(slot); !created)
            return created;
    }
    return AcceptOpenedTable(slot);
}

StoreResult OpenExistingTable(std::uint16_t slot, FileWriting writing) {
    if (RefuseMissingPath(slot))
        return StoreResult::Failed(CantAppendMessage);
    StoreResult opened = writing == FileWriting::Never ? OpenForReading(slot) : OpenForAppend(slot);
    if (!opened)
        return opened;
    return AcceptOpenedTable(slot);
}

StoreResult OpenTableFrom(std::uint16_t slot, FileHandle file) {
    TableSlots[slot].handle = std::move(file);
    if (StoreResult positioned = SetPosition(slot, 0, SeekOrigin::FromEnd); !positioned)
        return RefuseOpenedTable(slot, positioned);
    return AcceptOpenedTable(slot);
}

// The read under the run's own record lock never meets another run's
// lock on the record's bytes (only the flag byte is ever locked, and that
// lock is ours), and takes no shared lock that would turn this exclusive
// one into it.
StoreResult ChangeRecord(std::uint16_t slot, std::uint32_t n, RecordChange change) {
    std::uint32_t start = 0;
    if (StoreResult positioned = PositionAtRecord(slot, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(slot, start); !locked)
        return locked;
    StoreResult result = SeekRecord(slot, n);
    if (result)
        result = ReadRecordBody(slot, LockedBytes::Refuse);
    if (result && change(slot)) {
        result = SeekRecord(slot, n);
        if (result)
            result = WriteRecordBody(slot);
    }
    StoreResult unlocked = UnlockRange(slot, start, RecordLockLength);
    return result ? unlocked : result;
}

StoreResult ReadRecord(std::uint16_t slot, std::uint32_t n) {
    if (StoreResult positioned = PositionAtRecord(slot, n); !positioned)
        return positioned;
    return ReadRecordBody(slot);
}

// The header, the new record's number and the end mark of an append, all
// under the header lock. The number is taken from the header as it is now
// that the lock is held, not from the count this run opened with: a run
// that appended in between has moved it, and appending at the old number
// would write over that run's entry. The header lock is exclusive, so no
// other handle holds a lock on those bytes: they are read and written
// without asking.
//
// Both locks are waited for within the run's one allowance. Nobody else
// holds the new record's lock once the header lock is ours (only an append
// writes there, and appends take the header lock first), but a program of
// another kind that respects the locks may, so it is waited for like any
// other; such a program's lock on the record's other bytes still fails the
// write.
//
// Two flushes, each for what a crash must not undo:
//  - the record and its end mark, written together, are flushed before the
//    count is raised, so a header never counts a record that is not whole
//    on disk with the end mark behind it;
//  - the raised count is flushed before the append reports success, so the
//    entry the visitor is then shown is never lost.
StoreResult AppendRecord(std::uint16_t slot, AppendLocks locks) {
    TableSlot& table = TableSlots[slot];
    if (StoreResult locked = LockRangeWaiting(slot, 0, HeaderLength); !locked)
        return locked;
    if (StoreResult header = ReadHeader(slot, LockedBytes::Ignore); !header)
        return header;
    const std::uint32_t n = table.recordCount + 1;
    std::uint32_t start = 0;
    if (StoreResult written = WriteUnderRecordLock(slot, n, start, WriteAppendedRecord); !written)
        return written;
    if (StoreResult flushed = FlushSlot(slot); !flushed)
        return flushed;
    table.recordCount = n;
    if (StoreResult counted = WriteLockedHeader(slot); !counted)
        return counted;
    if (locks == AppendLocks::HeldUntilClose)
        return StoreResult::Done();
    if (StoreResult unlocked = UnlockHeader(slot); !unlocked)
        return unlocked;
    return UnlockRange(slot, start, RecordLockLength);
}

// A rewrite in place changes neither the file's length, nor its end mark,
// nor the header's date.
StoreResult RewriteRecord(std::uint16_t slot, std::uint32_t n) {
    std::uint32_t start = 0;
    if (StoreResult written = WriteUnderRecordLock(slot, n, start); !written)
        return written;
    return UnlockRange(slot, start, RecordLockLength);
}

void CloseTable(std::uint16_t slot) {
    (void)TableSlots[slot].handle.Close();
}

StoreResult LockHeader(std::uint16_t slot) {
    return LockRange(slot, 0, HeaderLength);
}

StoreResult UnlockHeader(std::uint16_t slot) {
    return UnlockRange(slot, 0, HeaderLength);
}

StoreResult LockRecord(std::uint16_t slot, std::uint32_t n) {
    std::uint32_t start = 0;
    if (StoreResult placed = RecordStart(slot, n, start); !placed)
        return placed;
    return LockRange(slot, start, RecordLockLength);
}

StoreResult UnlockRecord(std::uint16_t slot, std::uint32_t n) {
    std::uint32_t start = 0;
    if (StoreResult placed = RecordStart(slot, n, start); !placed)
        return placed;
    return UnlockRange(slot, start, RecordLockLength);
}
