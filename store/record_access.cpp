// Record access under the store's locks. Writers coordinate with exclusive
// byte-range locks: the header lock while a record is appended, and a
// one-byte lock on the record's flag byte while any record is written; the
// header is unlocked before the record. A writer that meets another run's
// lock waits its turn instead of failing at once, a run waiting
// StoreLockWait in all (RunLockWait); only a lock still held then fails
// the write.
// Readers take no locks: they read the header as it stands, and a record
// another run is writing once that write is done, copying it under a shared
// lock held for that copy alone (store/dbase_record.cpp).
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
std::uint16_t AwaitBuilderLock(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    constexpr std::chrono::milliseconds Nap{1};
    for (std::chrono::milliseconds waited{0}; waited < StoreLockWait; waited += Nap) {
        if (table.handle.position >= WholeTableLength(table))
            return 1;
        if (RangeLockedByOther(table.handle, 0, HeaderLength))
            return 1;
        std::this_thread::sleep_for(Nap);
        if (SetPosition(slot, 0, SeekOrigin::FromEnd) == 0)
            return 0;
    }
    return 1;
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
// entry.
//
// Two first runs can both find no table; only one creation wins, and the
// other opens the table the winner is building, as it would have had it
// come a moment later (OpenTable then waits for the build).
std::uint16_t CreateTable(std::uint16_t slot) {
    bool created = false;
    if (CreateOrOpenStoreFile(slot, created) == 0)
        return 0;
    if (!created)
        return AwaitBuilderLock(slot);
    LockHeader(slot);
    if (BuildNewTable(slot) == 0)
        return 0;
    return OpenForAppend(slot);
}

// The reason stays in LastErrorText; the caller decides what to show.
std::uint16_t RefuseOpenedTable(std::uint16_t slot) {
    CloseTable(slot);
    return 0;
}

// A link, directory, FIFO or device where the table should be is refused as
// a table of another kind is, and left as it is: nothing is created in its
// place, and nothing it leads to is opened.
std::uint16_t RefuseNonFile(std::uint16_t slot) {
    LogFileError(slot, IncorrectTableMessage);
    return RefuseOpenedTable(slot);
}

// A file too short for its header, descriptors and terminator is a table
// another run is building this moment, or one whose building was cut
// short. The builder holds the header lock until the table is whole, so a
// run that finds it held waits for it (the same bound as every wait) and
// then reads what the builder left; a table cut short is refused by the
// checks after this, as it would have been anyway. A whole table is
// never waited for, so an append's header lock does not hold up the open.
// The length is the position opening left at the end of the file.
std::uint16_t AwaitTableBuilt(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    if (table.handle.position >= WholeTableLength(table))
        return 1;
    if (!RangeLockedByOther(table.handle, 0, HeaderLength))
        return 1;
    if (!ShareFileRangeWaiting(table.handle, 0, HeaderLength, RunLockWait.Deadline())) {
        LogFileError(slot, ReadErrorMessage);
        return RefuseOpenedTable(slot);
    }
    UnshareFileRange(table.handle, 0, HeaderLength);
    return 1;
}

// The header lock, waited for within the run's allowance.
std::uint16_t LockHeaderWaiting(std::uint16_t slot) {
    SetPosition(slot, 0, SeekOrigin::FromStart);
    return LockRangeWaiting(slot, HeaderLength);
}

// The header, the new record's number and the end mark of an append, all
// under the header lock. The number is taken from the header as it is now
// that the lock is held, not from the count this run opened with: a run
// that appended in between has moved it, and appending at the old number
// would write over that run's entry.
//
// Both locks are waited for within the run's one allowance. Nobody else
// holds the new record's lock once the header lock is ours (only an append
// writes there, and appends take the header lock first), but a program of
// another kind that respects the locks may, so it is waited for like any
// other.
std::uint16_t AppendRecord(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    if (LockHeaderWaiting(slot) == 0)
        return 0;
    if (ReadHeader(slot) == 0)
        return 0;
    const std::uint32_t n = table.recordCount + 1;
    if (SeekRecord(slot, n) == 0)
        return 0;
    if (LockRangeWaiting(slot, RecordLockLength) == 0)
        return 0;
    if (WriteRecordBody(slot) == 0)
        return 0;
    WriteEndMark(slot);
    table.recordCount = n;
    if (WriteHeader(slot) == 0)
        return 0;
    if (UnlockHeader(slot) == 0)
        return 0;
    // Back to the record's start: the header work moved LastSeekPosition,
    // and the record unlock starts there.
    if (SeekRecord(slot, n) == 0)
        return 0;
    return UnlockRange(slot, RecordLockLength);
}

// A rewrite in place changes neither the file's length, nor its end mark,
// nor the header's date.
std::uint16_t RewriteRecord(std::uint16_t slot, std::uint32_t n) {
    if (SeekRecord(slot, n) == 0)
        return 0;
    if (LockRangeWaiting(slot, RecordLockLength) == 0)
        return 0;
    if (WriteRecordBody(slot) == 0)
        return 0;
    if (SeekRecord(slot, n) == 0)
        return 0;
    return UnlockRange(slot, RecordLockLength);
}

// Before every record read the header is read again, so records other
// runs appended since this run opened the table are seen; a header that
// cannot be read leaves the counts from before. The header lock is not
// asked about, here or when the table is opened: an appender holds it
// while it rewrites the count, which it does in one write after its record
// is on disk, so the count read is the one from before the append or the
// one after it, and either is true.
std::uint16_t PositionAtRecord(std::uint16_t slot, std::uint32_t n) {
    ReadHeader(slot, LockedBytes::Ignore);
    return SeekRecord(slot, n);
}

// A program path the slots could not hold left no table path: refused
// before anything is opened, created or logged somewhere else.
bool RefuseMissingPath(std::uint16_t slot) {
    if (TableSlots[slot].path[0] != '\0')
        return false;
    SetLastErrorText(CantAppendMessage);
    return true;
}

// The opened file is a whole guestbook table: waited for while another run
// builds it, then its header and descriptors checked.
std::uint16_t AcceptOpenedTable(std::uint16_t slot) {
    if (AwaitTableBuilt(slot) == 0)
        return 0;
    if (ReadHeader(slot, LockedBytes::Ignore) == 0)
        return RefuseOpenedTable(slot);
    if (VerifyFieldDescriptors(slot) == 0)
        return RefuseOpenedTable(slot);
    return 1;
}

}  // namespace

std::uint16_t OpenTable(std::uint16_t slot) {
    if (RefuseMissingPath(slot))
        return 0;
    if (OpenForAppend(slot) == 0) {
        if (PathHoldsNoRegularFile(TableSlots[slot].path.data()))
            return RefuseNonFile(slot);
        if (CreateTable(slot) == 0)
            return 0;
    }
    return AcceptOpenedTable(slot);
}

std::uint16_t OpenExistingTable(std::uint16_t slot, std::uint16_t readOnly) {
    if (RefuseMissingPath(slot))
        return 0;
    if ((readOnly != 0 ? OpenForReading(slot) : OpenForAppend(slot)) == 0)
        return 0;
    return AcceptOpenedTable(slot);
}

// The read under the run's own record lock never meets another run's
// lock on the record's bytes (only the flag byte is ever locked, and that
// lock is ours), so it never takes the momentary shared lock that would
// turn this exclusive one into it.
std::uint16_t ChangeRecord(std::uint16_t slot, std::uint32_t n,
                           bool (*change)(std::uint16_t slot)) {
    if (PositionAtRecord(slot, n) == 0)
        return 0;
    if (LockRangeWaiting(slot, RecordLockLength) == 0)
        return 0;
    std::uint16_t result = 1;
    if (SeekRecord(slot, n) == 0 || ReadRecordBody(slot) == 0) {
        result = 0;
    } else if (change(slot)) {
        result = SeekRecord(slot, n) != 0 && WriteRecordBody(slot) != 0 ? 1 : 0;
    }
    // Back to the record's start, where the unlock begins, whatever the
    // read or the write left.
    if (SeekRecord(slot, n) == 0)
        return 0;
    const std::uint16_t unlocked = UnlockRange(slot, RecordLockLength);
    return result != 0 ? unlocked : 0;
}

std::uint16_t ReadRecord(std::uint16_t slot, std::uint32_t n) {
    if (PositionAtRecord(slot, n) == 0)
        return 0;
    return ReadRecordBody(slot);
}

std::uint16_t ReadRecordValue(std::uint16_t slot, std::uint32_t n, std::uint16_t field) {
    if (PositionAtRecord(slot, n) == 0)
        return 0;
    return ReadRecordBodyValue(slot, field);
}

std::uint16_t WriteRecord(std::uint16_t slot, std::uint16_t append, std::uint32_t n) {
    return append != 0 ? AppendRecord(slot) : RewriteRecord(slot, n);
}

std::uint16_t LockHeader(std::uint16_t slot) {
    SetPosition(slot, 0, SeekOrigin::FromStart);
    return LockRange(slot, HeaderLength);
}

std::uint16_t UnlockHeader(std::uint16_t slot) {
    SetPosition(slot, 0, SeekOrigin::FromStart);
    return UnlockRange(slot, HeaderLength);
}
