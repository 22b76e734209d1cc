// Record access under the store's locks. Writers coordinate with exclusive
// byte-range locks that never wait: the header lock while a record is
// appended, and a one-byte lock on the record's flag byte while any record
// is written; the header is unlocked before the record. Readers take no
// locks, but meet a writer's lock as a failed read.
#include "store/record_access.h"

#include "store/dbase_header.h"
#include "store/dbase_record.h"
#include "store/file_access.h"
#include "store/file_security.h"
#include "store/table_slot.h"

namespace {

constexpr std::uint32_t RecordLockLength = 1;

// The first run finds no table: it creates the file and writes the empty
// table into it. The file stays, empty or partly written, whatever happens
// after.
//
// Other runs can open the new file the moment it exists, long before it is
// a table. The header lock, held until the build closes the file, keeps
// them from reading its header and so from appending: an append made
// between the descriptors and the end mark would have the end mark written
// over its entry.
std::uint16_t CreateTable(std::uint16_t slot) {
    BuildFileSecurity(slot);
    if (CreateStoreFile(slot) == 0) return 0;
    LockHeader(slot);
    if (BuildNewTable(slot) == 0) return 0;
    return OpenForAppend(slot);
}

// The reason stays in LastErrorText; the caller decides what to show.
std::uint16_t RefuseOpenedTable(std::uint16_t slot) {
    CloseTable(slot);
    return 0;
}

// The header, the new record's number and the end mark of an append, all
// under the header lock. The number is taken from the header as it is now
// that the lock is held, not from the count this run opened with: a run
// that appended in between has moved it, and appending at the old number
// would write over that run's entry.
std::uint16_t AppendRecord(std::uint16_t slot) {
    TableSlot& table = TableSlots[slot];
    if (LockHeader(slot) == 0) return 0;
    if (ReadHeader(slot) == 0) return 0;
    const std::uint32_t n = table.recordCount + 1;
    if (SeekRecord(slot, n) == 0) return 0;
    if (LockRange(slot, RecordLockLength) == 0) return 0;
    if (WriteRecordBody(slot) == 0) return 0;
    WriteEndMark(slot);
    table.recordCount = n;
    if (WriteHeader(slot) == 0) return 0;
    if (UnlockHeader(slot) == 0) return 0;
    // Back to the record's start: the header work moved LastSeekPosition,
    // and the record unlock starts there.
    if (SeekRecord(slot, n) == 0) return 0;
    return UnlockRange(slot, RecordLockLength);
}

// A rewrite in place changes neither the file's length, nor its end mark,
// nor the header's date.
std::uint16_t RewriteRecord(std::uint16_t slot, std::uint32_t n) {
    if (SeekRecord(slot, n) == 0) return 0;
    if (LockRange(slot, RecordLockLength) == 0) return 0;
    if (WriteRecordBody(slot) == 0) return 0;
    if (SeekRecord(slot, n) == 0) return 0;
    return UnlockRange(slot, RecordLockLength);
}

// Before every record read the header is read again, so records other
// runs appended since this run opened the table are seen; a header that
// cannot be read leaves the counts from before. The header lock is not
// asked about: an appender holds it while it rewrites the count, which it
// does in one write after its record is on disk, so the count read here is
// the one from before the append or the one after it, and either is true.
// Opening the table still meets the lock (OpenTable).
std::uint16_t PositionAtRecord(std::uint16_t slot, std::uint32_t n) {
    ReadHeader(slot, LockedBytes::Ignore);
    return SeekRecord(slot, n);
}

}  // namespace

std::uint16_t OpenTable(std::uint16_t slot) {
    // A program path the slots could not hold left no table path: refuse
    // before anything is opened, created or logged somewhere else.
    if (TableSlots[slot].path[0] == '\0') {
        SetLastErrorText(CantAppendMessage);
        return 0;
    }
    if (OpenForAppend(slot) == 0 && CreateTable(slot) == 0) return 0;
    if (ReadHeader(slot) == 0) return RefuseOpenedTable(slot);
    if (VerifyFieldDescriptors(slot) == 0) return RefuseOpenedTable(slot);
    return 1;
}

std::uint16_t OpenExistingTable(std::uint16_t slot, std::uint16_t readOnly) {
    if (TableSlots[slot].path[0] == '\0') {
        SetLastErrorText(CantAppendMessage);
        return 0;
    }
    if ((readOnly != 0 ? OpenForReading(slot) : OpenForAppend(slot)) == 0) return 0;
    if (ReadHeader(slot) == 0) return RefuseOpenedTable(slot);
    if (VerifyFieldDescriptors(slot) == 0) return RefuseOpenedTable(slot);
    return 1;
}

std::uint16_t ChangeRecord(std::uint16_t slot, std::uint32_t n, bool (*change)(std::uint16_t slot)) {
    if (PositionAtRecord(slot, n) == 0) return 0;
    if (LockRange(slot, RecordLockLength) == 0) return 0;
    std::uint16_t result = 1;
    if (SeekRecord(slot, n) == 0 || ReadRecordBody(slot) == 0) {
        result = 0;
    } else if (change(slot)) {
        result = SeekRecord(slot, n) != 0 && WriteRecordBody(slot) != 0 ? 1 : 0;
    }
    // Back to the record's start, where the unlock begins, whatever the
    // read or the write left.
    if (SeekRecord(slot, n) == 0) return 0;
    const std::uint16_t unlocked = UnlockRange(slot, RecordLockLength);
    return result != 0 ? unlocked : 0;
}

std::uint16_t ReadRecord(std::uint16_t slot, std::uint32_t n) {
    if (PositionAtRecord(slot, n) == 0) return 0;
    return ReadRecordBody(slot);
}

std::uint16_t ReadRecordValue(std::uint16_t slot, std::uint32_t n, std::uint16_t field) {
    if (PositionAtRecord(slot, n) == 0) return 0;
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
