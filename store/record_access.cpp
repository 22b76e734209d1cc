// Record access under the store's locks. Writers coordinate with exclusive
// byte-range locks: the header lock while a record is appended, and a
// one-byte lock on the record's flag byte while any record is written; the
// header is unlocked before the record, or both go at once with the close.
// A writer that meets another run's lock waits its turn instead of failing
// at once, a run waiting StoreLockWait in all (the allowance the table was
// given); only a lock still held then fails the write.
// Readers take no exclusive locks: they read the header as it stands, and
// records under a shared lock over the stretch they are copied from, so a
// record another run is writing is read once that write is done
// (store/dbase_record.cpp, platform/store_file.h).
#include "store/record_access.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file_locks.h"
#include "store/dbase_header.h"
#include "store/dbase_record.h"
#include "store/file_access.h"
#include "store/table.h"

namespace {

constexpr std::uint32_t RecordLockLength = 1;

// The first run finds no table. It builds the empty table in a file of its
// own beside it, under a name no other run uses, flushed, and only then
// gives it the table's name: a name another run may already have given
// its own table, in which case that one is the table and this run's file
// goes. So the table appears whole or not at all, and no run ever opens
// one half built or waits for one to be finished. A run killed while it
// builds leaves its own file, which nothing else opens.
StoreResult BuildTableAside(Table& table, const std::string& aside) {
    table.handle = OpenStoreFile(aside.c_str(), FileCreation::CreateNew, FileWriting::AtPosition);
    if (!table.handle.IsOpen() && RemoveName(aside.c_str())) {
        // Left by a killed run of an earlier process with this one's id.
        table.handle =
            OpenStoreFile(aside.c_str(), FileCreation::CreateNew, FileWriting::AtPosition);
    }
    if (!table.handle.IsOpen())
        return FailWith(table, CantCreateMessage, SystemCause("open"));
    return BuildNewTable(table);
}

StoreResult CreateTable(Table& table) {
    const char* path = table.files.TablePath();
    const std::string aside = TemporarySibling(path);
    StoreResult built = BuildTableAside(table, aside);
    bool taken = false;
    const bool linked = built && LinkNewName(aside.c_str(), path, taken);
    const FailureCause linkCause = SystemCause("link");
    // Whatever happened, the name aside goes: linked, the table keeps the
    // other name; not, the file was never the table. A name left behind
    // is only an unused file beside the table.
    (void)RemoveName(aside.c_str());
    if (!built)
        return built;
    if (!linked && !taken)
        return FailWith(table, CantCreateMessage, linkCause);
    if (linked && !FlushDirectoryOf(path))
        return FailWith(table, FlushErrorMessage, SystemCause("flush"));
    return OpenForAppend(table);
}

// The reason is the result's; the caller decides what to show.
StoreResult RefuseOpenedTable(Table& table, StoreResult refusal) {
    CloseTable(table);
    return refusal;
}

// A link, directory, FIFO or device where the table should be is refused as
// a table of another kind is, and left as it is: nothing is created in its
// place, and nothing it leads to is opened.
StoreResult RefuseNonFile(Table& table) {
    return RefuseOpenedTable(table, FailWith(table, IncorrectTableMessage));
}

// Records whose first byte lies in a file of length bytes, the two bytes of
// an end mark behind the last one aside.
std::uint64_t RecordsHeld(const Table& table, std::uint64_t length) {
    if (table.recordLength == 0 || length <= table.dataStart)
        return 0;
    return (length - table.dataStart + table.recordLength - 1 - EndMark.size()) /
           table.recordLength;
}

// A header may count more records than the file holds (a byte edited by
// hand, a copy cut short): for reading, the count is taken down to the
// records there are, so that no walk through the table (a listing, a
// search, the operator's tool) runs on past its end. An append still
// numbers its record from the header itself: the header's count is what
// every dBASE reader takes for the table's records. The file's
// length is asked again only when the count passes what it was last seen
// to hold, as it does once another run has appended.
StoreResult CountRecordsHeld(Table& table) {
    if (table.recordCount <= RecordsHeld(table, table.knownLength))
        return StoreResult::Done();
    if (!StoreFileLength(table.handle, table.knownLength))
        return FailWith(table, SeekErrorMessage, SystemCause("seek"));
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
StoreResult PositionAtRecord(Table& table, std::uint32_t n) {
    if (StoreResult counted = RefreshRecordCount(table); !counted)
        return counted;
    return SeekRecord(table, n);
}

// A program path the slots could not hold left no table path: refused
// before anything is opened, created or logged somewhere else.
bool RefuseMissingPath(Table& table) {
    return !table.files.NamesFiles();
}

// The opened file is a whole guestbook table: waited for while another run
// builds it, then its header and descriptors checked.
StoreResult AcceptOpenedTable(Table& table) {
    // Opening left the position at the end of the file.
    table.knownLength = table.handle.position;
    if (StoreResult header = ReadHeader(table, LockedBytes::Ignore); !header)
        return RefuseOpenedTable(table, header);
    if (StoreResult descriptors = VerifyFieldDescriptors(table); !descriptors)
        return RefuseOpenedTable(table, descriptors);
    if (StoreResult counted = CountRecordsHeld(table); !counted)
        return RefuseOpenedTable(table, counted);
    return StoreResult::Done();
}

// Where the table's file is positioned, as the start of the record a lock
// is for: SeekRecord has just put it there, inside 32-bit positions.
std::uint32_t PositionedRecordStart(Table& table) {
    return static_cast<std::uint32_t>(table.handle.position);
}

// Record n's lock, taken with the file positioned at the record.
StoreResult LockPositionedRecord(Table& table, std::uint32_t& start) {
    start = PositionedRecordStart(table);
    return LockRangeWaiting(table, start, RecordLockLength);
}

// Record n written from the table by write (flushed, unless write is an
// append's) under its lock, which stays taken; start is where the lock
// begins.
StoreResult WriteUnderRecordLock(Table& table, std::uint32_t n, const GuestEntry& entry,
                                 std::uint32_t& start,
                                 StoreResult (*write)(Table&,
                                                      const GuestEntry&) = WriteRecordBody) {
    if (StoreResult positioned = SeekRecord(table, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(table, start); !locked)
        return locked;
    return write(table, entry);
}

}  // namespace

StoreResult RefreshRecordCount(Table& table) {
    // The header that cannot be read is logged, and the read goes on.
    if (StoreResult header = ReadHeader(table, LockedBytes::Ignore); !header) {
        LogFailure(header);
        return StoreResult::Done();
    }
    return CountRecordsHeld(table);
}

StoreResult OpenTable(Table& table, LockWaitAllowance& lockWait) {
    if (RefuseMissingPath(table))
        return StoreResult::Failed(CantAppendMessage);
    table.lockWait = &lockWait;
    if (StoreResult opened = OpenForAppend(table); !opened) {
        // Logged here, where the open goes on without the file: the first
        // run's log says the table was missing before it was made, and a
        // table that cannot be made or used adds its own failure after it.
        LogFailure(opened);
        if (PathHoldsNoRegularFile(table.files.TablePath()))
            return RefuseNonFile(table);
        if (StoreResult created = CreateTable(table); !created)
            return created;
    }
    return AcceptOpenedTable(table);
}

StoreResult OpenTableFrom(Table& table, FileHandle file, LockWaitAllowance& lockWait) {
    table.handle = std::move(file);
    table.lockWait = &lockWait;
    if (StoreResult positioned = SetPosition(table, 0, SeekOrigin::FromEnd); !positioned)
        return RefuseOpenedTable(table, positioned);
    return AcceptOpenedTable(table);
}

// The read under the run's own record lock never meets another run's
// lock on the record's bytes (only the flag byte is ever locked, and that
// lock is ours), and takes no shared lock that would turn this exclusive
// one into it.
StoreResult ChangeRecord(Table& table, std::uint32_t n, GuestEntry& entry, RecordChange change) {
    std::uint32_t start = 0;
    if (StoreResult positioned = PositionAtRecord(table, n); !positioned)
        return positioned;
    if (StoreResult locked = LockPositionedRecord(table, start); !locked)
        return locked;
    StoreResult result = SeekRecord(table, n);
    if (result)
        result = ReadRecordBody(table, entry, LockedBytes::Refuse);
    if (result && change(entry)) {
        result = SeekRecord(table, n);
        if (result)
            result = WriteRecordBody(table, entry);
    }
    StoreResult unlocked = UnlockRange(table, start, RecordLockLength);
    if (result)
        return unlocked;
    result.Then(unlocked);
    return result;
}

StoreResult ReadRecord(Table& table, std::uint32_t n, GuestEntry& entry) {
    if (StoreResult positioned = PositionAtRecord(table, n); !positioned)
        return positioned;
    return ReadRecordBody(table, entry);
}

namespace {

// Of count records from first on, how many have a place in the file's
// 32-bit positions, as positioning on each would find.
std::uint32_t RecordsWithPlace(Table& table, std::uint32_t first, std::uint32_t count) {
    std::uint32_t placed = 0;
    while (placed < count && first + placed != 0 &&
           RecordOffset(first + placed, table.dataStart, table.recordLength) <= 0xFFFFFFFFu) {
        ++placed;
    }
    return placed;
}

// The bytes of a window of records as one read takes them: kept from one
// list to the next, so the run's memory grows once to the widest window.
std::vector<char>& WindowBytes() {
    static std::vector<char> bytes;
    return bytes;
}

// The records read one after another, each as ReadRecord reads it, with
// the count as it is: up to the first that cannot be read.
StoreResult ReadEachRecord(Table& table, std::uint32_t first, std::span<GuestEntry* const> entries,
                           std::uint32_t& read) {
    for (read = 0; read < entries.size(); ++read) {
        if (StoreResult positioned = SeekRecord(table, first + read); !positioned)
            return positioned;
        if (StoreResult got = ReadRecordBody(table, *entries[read]); !got)
            return got;
    }
    return StoreResult::Done();
}

}  // namespace

StoreResult ReadRecords(Table& table, std::uint32_t first, std::span<GuestEntry* const> entries,
                        std::uint32_t& read) {
    read = 0;
    const auto count = static_cast<std::uint32_t>(entries.size());
    if (count == 0)
        return StoreResult::Done();
    const std::uint32_t placed = RecordsWithPlace(table, first, count);
    if (placed == 0)
        return SeekRecord(table, first);
    if (StoreResult positioned = SeekRecord(table, first); !positioned)
        return positioned;
    const std::uint64_t start = table.handle.position;
    const std::uint32_t recordBytes = StoredRecordBytes(table);
    const std::uint64_t length =
        static_cast<std::uint64_t>(placed - 1) * table.recordLength + recordBytes;
    std::vector<char>& bytes = WindowBytes();
    if (bytes.size() < length)
        bytes.resize(length);
    std::uint32_t transferred = 0;
    if (!ReadBytes(table, bytes.data(), static_cast<std::uint32_t>(length), transferred,
                   LockedBytes::AwaitInStretch)) {
        // A record another run holds locked past the bound, or bytes that
        // cannot be read: the records are read one at a time, so those
        // before the first that fails are still read.
        StoreResult each = ReadEachRecord(table, first, entries.first(placed), read);
        if (each && read < count)
            return SeekRecord(table, first + read);
        return each;
    }
    // What the file held of the window when its records were counted: a
    // read that ends short of it met a file cut shorter since.
    const std::uint64_t counted =
        table.knownLength > start ? std::min(table.knownLength - start, length) : 0;
    const std::uint64_t whole = transferred < counted ? transferred : length;
    for (; read < placed; ++read) {
        const std::uint64_t at = static_cast<std::uint64_t>(read) * table.recordLength;
        if (at + recordBytes > whole && whole < length)
            return FailWith(table, ReadErrorMessage);
        const std::uint32_t held =
            transferred > at ? static_cast<std::uint32_t>(transferred - at) : 0;
        TakeRecordFrom(table, bytes.data() + at, held, *entries[read]);
    }
    if (read < count)
        return SeekRecord(table, first + read);
    return StoreResult::Done();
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
StoreResult AppendRecord(Table& table, const GuestEntry& entry, AppendLocks locks) {
    if (StoreResult locked = LockRangeWaiting(table, 0, HeaderLength); !locked)
        return locked;
    if (StoreResult header = ReadHeader(table, LockedBytes::Ignore); !header)
        return header;
    const std::uint32_t n = table.recordCount + 1;
    std::uint32_t start = 0;
    if (StoreResult written = WriteUnderRecordLock(table, n, entry, start, WriteAppendedRecord);
        !written)
        return written;
    if (StoreResult flushed = FlushTable(table); !flushed)
        return flushed;
    table.recordCount = n;
    if (StoreResult counted = WriteLockedHeader(table); !counted)
        return counted;
    if (locks == AppendLocks::HeldUntilClose)
        return StoreResult::Done();
    if (StoreResult unlocked = UnlockHeader(table); !unlocked)
        return unlocked;
    return UnlockRange(table, start, RecordLockLength);
}

// A rewrite in place changes neither the file's length, nor its end mark,
// nor the header's date.
StoreResult RewriteRecord(Table& table, std::uint32_t n, const GuestEntry& entry) {
    std::uint32_t start = 0;
    if (StoreResult written = WriteUnderRecordLock(table, n, entry, start); !written)
        return written;
    return UnlockRange(table, start, RecordLockLength);
}

void CloseTable(Table& table) {
    (void)table.handle.Close();
    table.lockWait = nullptr;
}

StoreResult LockHeader(Table& table) {
    return LockRange(table, 0, HeaderLength);
}

StoreResult UnlockHeader(Table& table) {
    return UnlockRange(table, 0, HeaderLength);
}

StoreResult LockRecord(Table& table, std::uint32_t n) {
    std::uint32_t start = 0;
    if (StoreResult placed = RecordStart(table, n, start); !placed)
        return placed;
    return LockRange(table, start, RecordLockLength);
}

bool LockTableHeader(const FileHandle& file, std::chrono::steady_clock::time_point deadline) {
    return LockFileRangeWaiting(file, 0, HeaderLength, deadline);
}

bool ShareTableStretch(const FileHandle& file, std::uint64_t offset, std::uint64_t length,
                       std::chrono::steady_clock::time_point deadline) {
    return ShareFileRangeWaiting(file, offset, length, deadline);
}

bool UnshareTableStretch(const FileHandle& file, std::uint64_t offset, std::uint64_t length) {
    return UnshareFileRange(file, offset, length);
}
