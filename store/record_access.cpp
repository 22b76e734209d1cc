// Record access under the store's locks. Writers coordinate with exclusive
// byte-range locks: the header lock while a record is appended, and a
// one-byte lock on the record's flag byte while any record is written; the
// header is unlocked before the record, or both go at once with the close. A writer that meets
// another run's lock waits its turn instead of failing at once, a run waiting StoreLockWait in all
// (RunLockWait); only a lock still held then fails the write. Readers take no locks: they read the
// header as it stands, and a record another run is writing once that write is done, copying it
// under a shared lock held for that copy alone (store/dbase_record.cpp).
#include "store/record_access.h"

#include <chrono>
#include <thread>

#include "platform/file_locks.h"
#include "store/dbase_header.h"
#include "store/dbase_record.h"
#include "store/file_access.h"
#include "store/table_slot.h"

namespace {

constexpr std::uint32_t RecordLockLength = 1;

// Header, descriptors and terminator: the bytes of a table with no records.
std::uint32_t WholeTableLength(const TableSlot& table) {
    return HeaderLength + DescriptorLength * table.fieldCount + 1;
}

// A run that lost the race to create the table may open it in the moment
// between the winner's creation and its header lock, when the file is
// still empty and nothing says a build is on. There is no lock yet to wait
// for, so it looks again every millisecond, for StoreLockWait at most,
// until the winner holds the lock or the table is whole; only a run that
// has just lost that race ever does this. A winner that died in that
// moment leaves a file that stays empty, refused after the wait.
StoreResult AwaitBuilderLock(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    constexpr std::chrono::milliseconds Nap{1};
    for (std::chrono::milliseconds waited{0}; waited < StoreLockWait; waited += Nap) {
        if (table.handle.position >= WholeTableLength(table))
            break;
        if (RangeLockedByOther(table.handle, 0, HeaderLength))
            break;
        std::this_thread::sleep_for(Nap);
        if (StoreResult reopened = SetPosition(slot, 0, SeekOrigin::FromEnd); !reopened)
            return reopened;
    }
    return StoreResult::Done();
}

// The first run finds no table: it creates the file and writes the empty
// table into it. The file stays, empty or partly written, whatever happens
// after.
//
// Other runs can open the new file the moment it exists, long before it is
// a table. The header lock, held until the build closes the file, makes
// them wait for the table to be whole before they read it
// (AwaitTableBuilt), and makes an append wait too: one made between the
// descriptors and the end mark would have the end mark written over its
// entry. Should a program of another kind hold the lock on the new file
// already, the table is built all the same (the failure is in the log): a
// table left empty would refuse every run after this one.
//
// Two first runs can both find no table; only one creation wins, and the
// other opens the table the winner is building, as it would have had it
// come a moment later (OpenTable then waits for the build).
StoreResult CreateTable(std::uint16_t slot) {
    bool created = false;
    if (StoreResult opened = CreateOrOpenStoreFile(slot, created); !opened)
        return opened;
    if (!created)
        return AwaitBuilderLock(slot);
    (void)LockHeader(slot);
    if (StoreResult built = BuildNewTable(slot); !built)
        return built;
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

// A file too short for its header, descriptors and terminator is a table
// another run is building this moment, or one whose building was cut
// short. The builder holds the header lock until the table is whole, so a
// run that finds it held waits for it (the same bound as every wait) and
// then reads what the builder left; a table cut short is refused by the
// checks after this, as it would have been anyway. A whole table is
// never waited for, so an append's header lock does not hold up the open.
// The length is the position opening left at the end of the file.
StoreResult AwaitTableBuilt(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    if (table.handle.position >= WholeTableLength(table))
        return StoreResult::Done();
    if (!RangeLockedByOther(table.handle, 0, HeaderLength))
        return StoreResult::Done();
    if (!ShareFileRangeWaiting(table.handle, 0, HeaderLength, RunLockWait.Deadline()))
        return RefuseOpenedTable(slot, FailWith(slot, ReadErrorMessage));
    if (!UnshareFileRange(table.handle, 0, HeaderLength))
        return RefuseOpenedTable(slot, FailWith(slot, UnlockErrorMessage));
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
    (void)ReadHeader(slot, LockedBytes::Ignore);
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
    if (StoreResult built = AwaitTableBuilt(slot); !built)
        return built;
    if (StoreResult header = ReadHeader(slot, LockedBytes::Ignore); !header)
        return RefuseOpenedTable(slot, header);
    if (StoreResult descriptors = VerifyFieldDescriptors(slot); !descriptors)
        return RefuseOpenedTable(slot, descriptors);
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

}  // namespace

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
// lock is ours), so it never takes the momentary shared lock that would
// turn this exclusive one into it.
StoreResult ChangeRecord(std::uint16_t slot, std::uint32_t n, RecordChange change) {
    std::uint32_t start = 0;
    if (StoreResult positioned = PositionAtRecord(slot, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(slot, start); !locked)
        return locked;
    StoreResult result = SeekRecord(slot, n);
    if (result)
        result = ReadRecordBody(slot);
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

StoreResult ReadRecordValue(std::uint16_t slot, std::uint32_t n, std::uint16_t field) {
    if (StoreResult positioned = PositionAtRecord(slot, n); !positioned)
        return positioned;
    return ReadRecordBodyValue(slot, field);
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
    if (StoreResult positioned = SeekRecord(slot, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(slot, start); !locked)
        return locked;
    if (StoreResult written = WriteAppendedRecord(slot); !written)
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
    if (StoreResult positioned = SeekRecord(slot, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(slot, start); !locked)
        return locked;
    if (StoreResult written = WriteRecordBody(slot); !written)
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
