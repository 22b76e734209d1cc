/*
 * Compares a table's bytes with the layout the store writes and gathers every departure as a
 * finding with its byte offset. A single pass goes from header to field descriptors, then the
 * records and the tail behind them, each step relying on what the earlier ones noted: the record
 * count, whether the file is a guestbook table at all, and whether its record length fits. Nothing
 * is written here; the report only proposes mending. Bytes come through TableSource, so memory and
 * files are checked alike, and the functions at the end offer the same record walk to other
 * commands.
 */
#include "admin/table_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>

#include "platform/local_clock.h"
#include "store/dbase_header.h"
#include "store/table.h"

namespace table_check {

namespace {

// Bounds the memory a walk needs: 256 records of 581 bytes are 148,736 bytes a read, however large
// the table is.
constexpr std::uint32_t RecordsPerRead = 256;

// Always "0x" and two digits, as "0x0A" for 10; Printable below cuts off the first two characters
// and relies on that.
std::string Hex(unsigned char byte) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "0x%02X", byte);
    return text.data();
}

// What WriteFieldDescriptors writes for field i.
std::string GuestDescriptor(std::size_t i) {
    const auto descriptor = EncodeFieldDescriptor(GuestFields[i]);
    return std::string(descriptor.begin(), descriptor.end());
}

// A new table as the store writes it, dated as given.
std::string NewTableBytes(HeaderDate date) {
    const EmptyTableImage table = EncodeEmptyTable(date);
    return std::string(table.begin(), table.end());
}

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Why a table cut off before its terminator is no first run cut short.
std::string CutCopy(std::uint32_t counted) {
    // A count of 0 says nothing about lost records, so nothing is added. A count of 3 adds "; its
    // header counts 3 records, so it is a copy cut short". CheckHeader must have filled in the
    // count before this is called.
    if (counted == 0)
        return "";
    return "; its header counts " + Counted(counted, "record", "records") +
           ", so it is a copy cut short";
}

// month must be 1 to 12, as it indexes the array unchecked. February has 29 days in any year,
// because the year byte can be read in two ways and so cannot settle leap years.
int DaysIn(int month) {
    constexpr std::array<int, 12> days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return days[month - 1];
}

// Good for one Run: the steps share report_ and the two flags, and the report is moved out at the
// end.
class Checker {
  public:
    // The source is kept by reference and must outlive the checker. The size is taken once here,
    // and all later limits are worked out from that one figure.
    explicit Checker(const TableSource& source) : source_(source) {
        report_.fileSize = source.Size();
    }

    TableReport Run() {
        std::string start(std::min<std::uint64_t>(report_.fileSize, DataStart), '\0');
        if (!source_.Read(0, start)) {
            Problem(0, "table", "the file could not be read");
            return Sorted();
        }
        // Comes before the length test: a 20-byte file that matches the start of an empty table is
        // a build cut short, while any other 20 bytes are merely too short for a header.
        if (IsBuildCutShort(start))
            return Sorted();
        if (start.size() < HeaderBytes) {
            Problem(0, "header",
                    "the file is " + std::to_string(start.size()) +
                        " bytes long, too short to hold the 32-byte header");
            return Sorted();
        }
        // The header goes first, because the descriptor check quotes its record count when the
        // file ends early.
        CheckHeader(start);
        CheckDescriptors(start);
        // No finding is needed here: a file this short has already been reported by
        // CheckDescriptors at the place where it ends.
        if (start.size() < DataStart)
            return Sorted();
        if (foreign_) {
            Problem(DataStart, "records",
                    "not checked: the file is not laid out as the guestbook's table");
            return Sorted();
        }
        CheckRecords();
        return Sorted();
    }

  private:
    // In file order, whichever check found them.
    TableReport Sorted() {
        // The count mismatch, at byte 4, is found only after the records have been read, so
        // sorting moves it ahead of them. A stable sort keeps findings at the same offset in the
        // order they were made.
        std::stable_sort(
            report_.findings.begin(), report_.findings.end(),
            [](const Finding& left, const Finding& right) { return left.offset < right.offset; });
        return std::move(report_);
    }

    // The mendable mark is left at its default. A step that proposes mending sets it on
    // findings.back() straight after adding, so no other finding may be added in between.
    void Add(Severity severity, std::uint64_t offset, std::string where, std::string what) {
        report_.findings.push_back({severity, offset, std::move(where), std::move(what)});
    }
    void Problem(std::uint64_t offset, std::string where, std::string what) {
        Add(Severity::Problem, offset, std::move(where), std::move(what));
    }
    void Note(std::uint64_t offset, std::string where, std::string what) {
        Add(Severity::Note, offset, std::move(where), std::move(what));
    }

    // A first run writes the header, then the descriptors one by one, then
    // the terminator and the end mark. Killed before the terminator, it
    // leaves a file that is the start of an empty table and ends there: the
    // guestbook refuses it, and it holds nothing to lose.
    bool IsBuildCutShort(std::string_view start) {
        if (start.size() >= DataStart)
            return false;
        // The date given does not matter, as its bytes are skipped below.
        const std::string expected = NewTableBytes({});
        for (std::size_t at = 0; at < start.size(); ++at) {
            // Bytes 1 to 3 hold the date of the last update, which depends on the day of the
            // build. All others must match, the record count included: a copy whose header counts
            // 3 records differs from an empty table there and is never offered for rebuilding. An
            // empty file matches trivially.
            const bool dateByte = at >= 1 && at <= 3;
            if (!dateByte && start[at] != expected[at])
                return false;
        }
        Problem(start.size(), "field descriptors",
                "the file ends after " + std::to_string(start.size()) +
                    " bytes, before the header terminator: building the table was cut short");
        report_.mending.buildEmptyTable = true;
        report_.findings.back().mendable = true;
        return true;
    }

    // Needs the full 32 bytes. Only a wrong version ends the check before the records; a wrong
    // date or length is reported and the check goes on. The offsets given are those of the
    // header's own fields: 2 month, 3 day, 8 header length, 10 record length.
    void CheckHeader(std::string_view header) {
        const HeaderFields fields = DecodeHeader(header);
        const std::uint8_t version = fields.version;
        if (version != DbaseVersion) {
            Problem(0, "header",
                    "version byte " + Hex(version) + ", not 0x03 (dBASE III without memo)");
            foreign_ = true;
        }
        // The year byte counts from 2000 in tables written so far and from
        // 1900 in dBASE's own rule; either is a year, so only month and day
        // can be wrong.
        const int month = fields.lastUpdate.month;
        const int day = fields.lastUpdate.day;
        if (month < 1 || month > 12) {
            Problem(2, "header",
                    "month of the last update is " + std::to_string(month) + ", not 1 to 12");
        } else if (day < 1 || day > DaysIn(month)) {
            Problem(3, "header",
                    "day of the last update is " + std::to_string(day) + ", not a day of month " +
                        std::to_string(month));
        }
        // Taken as the header states it; CheckRecords limits it to what the file holds before
        // using it.
        report_.counted = fields.recordCount;
        if (const std::uint32_t length = fields.headerLength; length != DataStart) {
            Problem(8, "header",
                    "header length " + std::to_string(length) + ", the guestbook's is 481");
        }
        if (const std::uint32_t length = fields.recordLength; length != RecordBytes) {
            Problem(10, "header",
                    "record length " + std::to_string(length) +
                        ", the guestbook's is 581 (records are checked at 581)");
            strideWrong_ = true;
        }
    }

    void CheckDescriptors(std::string_view start) {
        for (std::size_t i = 0; i < GuestFieldCount; ++i) {
            // Descriptors follow the header without gaps: the third, i = 2, starts at 32 + 2 * 32
            // = 96.
            const std::uint32_t at = HeaderBytes + DescriptorBytes * static_cast<std::uint32_t>(i);
            const std::string where = "descriptor " + std::to_string(i + 1) + " (" +
                                      std::string(GuestFields[i].columnName) + ")";
            // One finding for the cut is enough: everything after this descriptor is missing as
            // well, so the loop and the terminator check are given up.
            if (start.size() < at + DescriptorBytes) {
                Problem(start.size(), where,
                        "the file ends inside the field descriptors" + CutCopy(report_.counted));
                return;
            }
            CheckDescriptor(start.substr(at, DescriptorBytes), i, at, where);
        }
        if (start.size() <= TerminatorOffset) {
            Problem(TerminatorOffset, "header terminator",
                    "the file ends before the header terminator" + CutCopy(report_.counted));
            return;
        }
        if (const auto terminator = static_cast<unsigned char>(start[TerminatorOffset]);
            terminator != HeaderTerminator) {
            Problem(TerminatorOffset, "header terminator",
                    Hex(terminator) + " where 0x0D ends the descriptors");
            foreign_ = true;
        }
    }

    // Compares with the bytes the store itself would write, part by part: name in 0 to 10, type in
    // 11, length in 16, decimals in 17, zeros elsewhere. Only a wrong name marks the file as
    // foreign. After a wrong type or length the records are still checked, at the guestbook's own
    // field widths.
    void CheckDescriptor(std::string_view stored, std::size_t i, std::uint32_t at,
                         const std::string& where) {
        const std::string expected = GuestDescriptor(i);
        const std::string_view name = GuestFields[i].columnName;
        const std::string_view storedName = stored.substr(0, 11);
        // All 11 bytes count, padding included, so different case or stray bytes behind the name
        // get here. They are only a note as long as the store would still recognise the column.
        if (storedName != std::string_view(expected).substr(0, 11)) {
            // The store compares only the name's letters, as a prefix and
            // without case; other dBASE readers take the whole name.
            std::array<std::uint8_t, DescriptorBytes> image{};
            std::copy(stored.begin(), stored.end(), image.begin());
            if (DescriptorNamesColumn(image, name)) {
                Note(at, where,
                     "column name stored as \"" + Printable(storedName) + "\", read as " +
                         std::string(name));
            } else {
                Problem(at, where,
                        "column name \"" + Printable(storedName) + "\", the guestbook's is " +
                            std::string(name));
                foreign_ = true;
            }
        }
        if (stored[11] != expected[11]) {
            Problem(at + 11, where,
                    "field type " + Hex(static_cast<unsigned char>(stored[11])) + ", not \"C\"");
        }
        if (stored[16] != expected[16] || stored[17] != '\0') {
            Problem(at + 16, where,
                    "field length " + std::to_string(static_cast<unsigned char>(stored[16])) + "." +
                        std::to_string(static_cast<unsigned char>(stored[17])) +
                        ", the guestbook's is " + std::to_string(GuestFields[i].storedLength) +
                        ".0");
        }
        // Steps over bytes 16 and 17, the length and decimals tested just above.
        const bool zeroRest =
            std::all_of(stored.begin() + 12, stored.begin() + 16,
                        [](char c) { return c == '\0'; }) &&
            std::all_of(stored.begin() + 18, stored.end(), [](char c) { return c == '\0'; });
        if (!zeroRest)
            Note(at + 12, where, "reserved bytes are not zero; no reader of this table uses them");
    }

    void CheckRecords() {
        const std::uint64_t whole = WholeRecords(report_.fileSize);
        const std::uint32_t counted = report_.counted;
        // A header counting 12 over a file of 6,291 bytes, which is 481 + 10 * 581, gives 10
        // records to check.
        report_.checked = static_cast<std::uint32_t>(std::min<std::uint64_t>(counted, whole));
        const bool read =
            ForEachRecord(source_, report_.checked, [&](std::uint32_t n, RecordView record) {
                CheckRecord(n, record, "record " + std::to_string(n));
            });
        // Findings from stretches already read are kept, but the count and the tail are not judged
        // after a failed read.
        if (!read) {
            Problem(DataStart, "records", "the file could not be read");
            return;
        }
        if (counted > whole) {
            Problem(4, "header",
                    "the header counts " + Counted(counted, "record", "records") +
                        ", the file holds " + Counted(whole, "whole record", "whole records"));
            // How many records fit was worked out at 581 bytes each. If the header states another
            // length, that figure is no basis for a new count, so the problem is reported without
            // a mend.
            if (!strideWrong_) {
                report_.mending.lowerCountTo = static_cast<std::uint32_t>(whole);
                report_.findings.back().mendable = true;
            }
        }
        // Widened to 64 bits before adding 1, since the largest 32-bit count would wrap to 0. The
        // offset is where the first unchecked record would start: 6,291 after 10 records.
        CheckTail(RecordOffset(std::uint64_t{report_.checked} + 1));
    }

    // Each flag byte is a blank or "*", and each value holds only what the
    // store writes: printable ASCII, blank-padded, never a NUL (the store
    // reads a value as text up to its first NUL, other readers do not).
    void CheckRecord(std::uint32_t n, RecordView record, const std::string& where) {
        const std::uint64_t start = RecordOffset(n);
        const auto flag = static_cast<unsigned char>(record[0]);
        if (flag != LiveRecordFlag && flag != DeletedRecordFlag) {
            Problem(start, where + ", flag",
                    Hex(flag) + ", neither a blank (live) nor \"*\" (deleted)");
        }
        // Starts behind the flag byte and grows by each field's stored width, so GuestFields must
        // list the fields in record order.
        std::uint32_t at = 1;
        for (const FieldDef& field : GuestFields) {
            const std::string_view value = record.substr(at, field.storedLength);
            const auto bad = std::find_if(value.begin(), value.end(), [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte < 0x20 || byte > 0x7E;
            });
            // One finding a field, placed at its first bad byte and giving the number of them, so
            // a garbled field does not flood the report. A bad fifth byte in the first field of
            // record 2 is at 481 + 581 + 1 + 4 = 1067.
            if (bad != value.end()) {
                const auto count = std::count_if(bad, value.end(), [](char c) {
                    const auto byte = static_cast<unsigned char>(c);
                    return byte < 0x20 || byte > 0x7E;
                });
                Problem(start + at + static_cast<std::uint64_t>(bad - value.begin()),
                        where + ", " + std::string(field.columnName),
                        Counted(static_cast<std::uint64_t>(count), "byte", "bytes") +
                            " outside 0x20-0x7E, the first " +
                            Hex(static_cast<unsigned char>(*bad)));
            }
            at += field.storedLength;
        }
    }

    // After the records the header counts: the end mark, or what an append
    // cut short leaves there (its whole record, with or without an end mark
    // behind it), which the next append writes over.
    void CheckTail(std::uint64_t end) {
        // Cannot wrap: end lies behind whole records that fit in the file, so it is never past the
        // file size.
        const std::uint64_t length = report_.fileSize - end;
        // One byte more than a whole record with its end mark is the most needed to tell the cases
        // apart, so a long tail is not read in full. The messages use length, not the size of this
        // buffer.
        std::string tail(std::min<std::uint64_t>(length, RecordBytes + EndMark.size() + 1), '\0');
        if (!source_.Read(end, tail)) {
            Problem(end, "end mark", "the file could not be read");
            return;
        }
        // An end mark in its place settles the matter, whatever follows it; bytes behind it are
        // worth only a note.
        if (tail.starts_with(EndMark)) {
            if (length > EndMark.size()) {
                Note(end + EndMark.size(), "after the end mark",
                     std::to_string(length - EndMark.size()) +
                         " bytes follow the end mark; no reader looks at them");
            }
            return;
        }
        const std::uint32_t past = report_.checked + 1;
        if (length >= RecordBytes && report_.checked == report_.counted) {
            const std::string_view rest = std::string_view(tail).substr(RecordBytes);
            // Exactly these two shapes count as an unfinished append. Even one byte more goes to
            // the problem below, which proposes no mend because the extra bytes might be entries.
            if (length == RecordBytes ||
                (length == RecordBytes + EndMark.size() && rest == EndMark)) {
                Note(
                    end, "record " + std::to_string(past),
                    "a whole record past the " + std::to_string(report_.counted) +
                        " counted, as an append cut short leaves it; the next entry is written over it");
                // Its bytes are checked although the header does not count it, and the place name
                // says so, to keep its findings apart from those of counted records.
                CheckRecord(past, std::string_view(tail).substr(0, RecordBytes),
                            "record " + std::to_string(past) + " (past the count)");
                return;
            }
            Problem(
                end, "after the records",
                std::to_string(length) +
                    " bytes follow the counted records where the end mark belongs, more than an "
                    "append cut short leaves; raising the count to take them in is left to you");
            return;
        }
        // Less than a whole record is left. With 2 records ending at 1,643 and a file of 1,700
        // bytes, 57 stray bytes are reported; the mend puts the end mark at 1,643 and cuts off
        // what lies behind it. With nothing left over, the mark is only added.
        Problem(end, "end mark",
                length == 0 ? "missing: the file ends right after the counted records"
                            : "missing: " +
                                  Counted(length, "byte of no whole record lies",
                                          "bytes of no whole record lie") +
                                  " where it belongs");
        // The place for the end mark was worked out at 581 bytes a record, so with another stated
        // length no mend is offered.
        if (strideWrong_)
            return;
        report_.mending.endMarkAt = end;
        report_.findings.back().mendable = true;
        report_.mending.cutAfterEndMark = length > EndMark.size();
    }

    // Trailing NULs are padding and are dropped; one in the middle is shown as \x00. Quotes and
    // backslashes are escaped too, since callers put the result between quotes and it must read
    // one way only.
    static std::string Printable(std::string_view bytes) {
        while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
        std::string text;
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            text += byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\'
                        ? std::string(1, c)
                        : "\\x" + Hex(byte).substr(2);
        }
        return text;
    }

    const TableSource& source_;
    TableReport report_;
    // The version, a column name or the terminator is not the guestbook's:
    // the bytes after the descriptors are no records of this table.
    bool foreign_ = false;
    // The header's record length is not 581: the store lays the records
    // that far apart, not where they are checked, so neither the count nor
    // the end mark can be set by them.
    bool strideWrong_ = false;
};

}  // namespace

bool BytesSource::Read(std::uint64_t offset, std::span<char> buffer) const {
    // The offset is tested first so that the subtraction cannot wrap, and offset plus size is
    // never formed. Of 100 bytes, 20 from offset 90 are refused, while an empty read at offset 100
    // succeeds.
    if (offset > bytes_.size() || buffer.size() > bytes_.size() - offset)
        return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), buffer.size(),
                buffer.begin());
    return true;
}

std::uint64_t FileSource::Size() const {
    struct stat status {};
    if (::fstat(file_.Descriptor(), &status) != 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

// Fills the whole buffer or returns false, in which case part of it may already be overwritten.
// pread may give fewer bytes than asked, so the loop continues from done; a signal is retried, and
// the end of the file before the buffer is full is a failure. The file position is not moved.
bool FileSource::Read(std::uint64_t offset, std::span<char> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = ::pread(file_.Descriptor(), buffer.data() + done, buffer.size() - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::size_t TableReport::Problems() const {
    return static_cast<std::size_t>(std::count_if(
        findings.begin(), findings.end(),
        [](const Finding& finding) { return finding.severity == Severity::Problem; }));
}

std::size_t TableReport::Notes() const {
    return findings.size() - Problems();
}

// Notes are left out even if marked, so the result can be compared with Problems().
std::size_t TableReport::Mendable() const {
    return static_cast<std::size_t>(
        std::count_if(findings.begin(), findings.end(), [](const Finding& finding) {
            return finding.severity == Severity::Problem && finding.mendable;
        }));
}

TableReport CheckTable(const TableSource& source) {
    return Checker(source).Run();
}

// Visits records 1 to count in ascending order; a count of 0 visits none and succeeds. The caller
// must cap count with WholeRecords, or the read past the end fails. The view given to visit is
// valid only during that call, because the buffer is refilled for the next stretch.
bool ForEachRecord(const TableSource& source, std::uint32_t count,
                   const std::function<void(std::uint32_t, RecordView)>& visit) {
    std::string stretch;
    for (std::uint32_t first = 1; first <= count && first != 0; first += RecordsPerRead) {
        // The last stretch may be shorter: 600 records are read as 256, 256 and 88.
        const std::uint32_t records = std::min<std::uint32_t>(RecordsPerRead, count - first + 1);
        stretch.resize(std::size_t{records} * RecordBytes);
        // Earlier stretches have already been visited when this fails, so the caller must discard
        // what it gathered or say that it is incomplete.
        if (!source.Read(RecordOffset(first), stretch))
            return false;
        for (std::uint32_t i = 0; i < records; ++i) {
            visit(first + i,
                  std::string_view(stretch).substr(std::size_t{i} * RecordBytes, RecordBytes));
        }
    }
    return true;
}

// The bare header figure, checked against neither layout nor file size. An unreadable header also
// gives 0, so a caller who must tell that from an empty table calls HasRecordLayout first.
std::uint32_t HeaderCount(const TableSource& source) {
    std::array<char, HeaderBytes> header{};
    if (!source.Read(0, header))
        return 0;
    return DecodeHeader(std::string_view(header.data(), header.size())).recordCount;
}

// Much less than CheckTable asks: enough bytes for header and descriptors, the version and the
// record length. Column names and the terminator are not looked at.
bool HasRecordLayout(const TableSource& source) {
    std::array<char, HeaderBytes> header{};
    if (source.Size() < DataStart || !source.Read(0, header))
        return false;
    const std::string_view bytes(header.data(), header.size());
    const HeaderFields fields = DecodeHeader(bytes);
    return fields.version == DbaseVersion && fields.recordLength == RecordBytes;
}

// The guard keeps the unsigned subtraction from wrapping on a file shorter than 481 bytes. The
// division drops a partial record or end mark: 1,700 bytes give 1,219 / 581 = 2.
std::uint64_t WholeRecords(std::uint64_t fileSize) {
    return fileSize < DataStart ? 0 : (fileSize - DataStart) / RecordBytes;
}

std::string EmptyTable() {
    const LocalTime today = GetLocalTime();
    return NewTableBytes(HeaderDateOf(today.year, today.month, today.day));
}

std::string FindingLine(const Finding& finding) {
    return std::string(finding.severity == Severity::Problem ? "problem" : "note") + " at byte " +
           std::to_string(finding.offset) + " (" + finding.where + "): " + finding.what;
}

}  // namespace table_check
