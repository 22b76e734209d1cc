#include "commands/locate_command.h"

#include <algorithm>
#include <string>

#include "commands/guest_table.h"
#include "guestbook/run.h"
#include "pages/locate_page.h"
#include "pages/locate_result_page.h"
#include "pages/page_frame.h"
#include "request/form_values.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/record_stretch.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

constexpr std::uint16_t FieldNameWidth = 10;
constexpr std::string_view NotFoundSuffix = " - Not Found ";

// Case is folded for the letters A-Z only, whatever the locale says.
void LowerAsciiLetters(char* text) {
    for (; *text != '\0'; ++text) *text = LowerAsciiLetter(*text);
}

// Reads a number value; false when it is absent or empty.
bool ReadFormNumber(const FormList& form, std::string_view name, std::int32_t& number) {
    const std::optional<std::int32_t> posted = ReadFormInteger(form, name);
    if (!posted)
        return false;
    number = *posted;
    return true;
}

bool ReadFieldNumber(const FormList& form, std::uint16_t& fieldNumber) {
    std::int32_t number = 0;
    if (!ReadFormNumber(form, "FIELDNUM", number))
        return false;
    fieldNumber = static_cast<std::uint16_t>(number);  // -1 reads as 65535
    return fieldNumber <= LastSearchableField;
}

// The posted field name must contain the field's column name, with case.
bool ReadFieldName(const FormList& form, Table& table, LocateRequestValues& request) {
    if (GetFormText(form, "FIELDNAME", request.fieldName.data(), FieldNameWidth) !=
        FormValue::Copied)
        return false;
    TrimTrailingBlanks(request.fieldName.data());
    const std::string_view posted = request.fieldName.data();
    return posted.find(Field(table, request.fieldNumber).columnName) != std::string_view::npos;
}

// The search text travels under the searched field's own column name. It is
// folded as the entries were when they were signed, so "Zürich" finds the
// "Zurich" the table holds.
bool ReadSearchValue(const FormList& form, Table& table, LocateRequestValues& request) {
    const FieldDef& field = Field(table, request.fieldNumber);
    if (GetFormTextFolded(form, field.columnName, request.searchValue.data(), field.storedLength) !=
        FormValue::Copied) {
        return false;
    }
    return TrimTrailingBlanks(request.searchValue.data()) != 0;
}

// What the status line says when nothing matched. The value is cut so that
// it and the whole suffix fit the status line.
void ReportNotFound(Run& run, std::string_view searchValue) {
    const std::size_t room = StatusTextCapacity - NotFoundSuffix.size();
    std::string message(searchValue.substr(0, room));
    message += NotFoundSuffix;
    run.status.Set(message);
}

// How many records the walk takes in its next stretch, from n on in its
// direction: no further than the table's end (going forward) or its first
// record (going backward), than the record the walk began at, or than the
// count of records it has left to examine; no more than the reader has
// room for, and never fewer than n itself.
std::uint32_t StretchLength(const Table& table, std::uint32_t n, bool forward,
                            std::uint32_t examined, std::uint32_t room) {
    const std::uint32_t begun = table.currentRecord;
    const std::uint32_t left = table.recordCount > examined ? table.recordCount - examined : 1;
    std::uint32_t length = std::min(room, left);
    if (forward) {
        length = std::min(length, n <= table.recordCount ? table.recordCount - n + 1 : 1);
        if (n < begun)
            length = std::min(length, begun - n);
    } else {
        length = std::min(length, n);
        if (n > begun)
            length = std::min(length, n - begun);
    }
    return std::max(length, 1u);
}

// The record after the stretch in the walk's direction, round the table.
std::uint32_t StepPast(const Table& table, const RecordStretch& stretch, bool forward) {
    if (forward) {
        const std::uint64_t next = static_cast<std::uint64_t>(stretch.first) + stretch.count;
        return next > table.recordCount ? 1 : static_cast<std::uint32_t>(next);
    }
    return stretch.first - 1 == 0 ? table.recordCount : stretch.first - 1;
}

// The stretch's records that match, in the walk's order, until found. Each
// is read again on its own, as every record is read (under the lock the
// stretch was copied under), and compared again before it counts: the page
// shows that read.
StoreResult SearchStretch(Table& table, const LocateRequestValues& request,
                          const RecordStretch& stretch, bool forward, GuestEntry& entry,
                          bool& found) {
    const FieldScan scan(StretchLayout(table, request.fieldNumber), request.searchText(),
                         request.matchMode);
    std::size_t at = forward ? scan.FirstMatch(stretch.bytes, stretch.count)
                             : scan.LastMatch(stretch.bytes, stretch.count);
    for (; at != FieldScan::NoMatch;
         at = forward ? scan.FirstMatch(stretch.bytes, stretch.count, at + 1)
                      : scan.LastMatch(stretch.bytes, at)) {
        const auto n = static_cast<std::uint32_t>(stretch.first + at);
        if (StoreResult read = ReadRecord(table, n, entry); !read)
            return read;
        if (entry.deletionFlag != DeletedRecordFlag && FieldMatches(entry, request)) {
            table.currentRecord = n;
            found = true;
            break;
        }
    }
    return StoreResult::Done();
}

// The walk's next stretch from n on, of count records. Going backward the
// stretch ends at n, the record examined first, which must have a place in
// the file as every record read asks.
StoreResult ReadStretch(Table& table, std::uint32_t n, std::uint32_t count, bool forward,
                        RecordStretch& stretch) {
    if (forward)
        return ReadRecordStretch(table, n, count, stretch);
    if (StoreResult placed = SeekRecord(table, n); !placed)
        return placed;
    return ReadRecordStretch(table, n - count + 1, count, stretch);
}

// Walks the table round from record n, in the request's direction, until a
// live record matches or the walk is back where it began. The records come
// a stretch at a time, and of each only the searched value is looked at
// until one matches; deleted records are passed over without being
// compared. Each stretch starts with the header read again, so the walk
// follows a table that grows under it; the count of records examined also
// ends it should the header ever claim fewer records than the walk's start.
bool ScanRecords(Run& run, const LocateRequestValues& request, std::uint32_t n, GuestEntry& entry) {
    Table& table = run.table;
    table.currentRecord = n;
    const bool forward = request.direction == 0;
    std::uint32_t examined = 0;
    do {
        RecordStretch stretch;
        bool found = false;
        StoreResult result = RefreshRecordCount(table);
        if (result) {
            const std::uint32_t count =
                StretchLength(table, n, forward, examined, StretchRoom(table, n, forward));
            result = ReadStretch(table, n, count, forward, stretch);
        }
        if (result)
            result = SearchStretch(table, request, stretch, forward, entry, found);
        if (!result) {
            ShowFailure(run, result);
            return false;
        }
        if (found) {
            run.status.Set("Ready");
            return true;
        }
        examined += stretch.count;
        n = StepPast(table, stretch, forward);
    } while (n != table.currentRecord && examined < table.recordCount);
    ReportNotFound(run, request.searchText());
    return false;
}

}  // namespace

bool ReadLocateRequest(Run& run, LocateRequestValues& request) {
    Table& table = run.table;
    const FormList& form = run.request.form;
    if (!ReadFieldNumber(form, request.fieldNumber)) {
        run.status.Set("Invalid Field Number ");
        return false;
    }
    if (!ReadFieldName(form, table, request)) {
        run.status.Set("Invalid Field Name ");
        return false;
    }
    if (!ReadSearchValue(form, table, request)) {
        run.status.Set("Invalid Field Value ");
        return false;
    }
    std::int32_t number = 0;
    if (!ReadFormNumber(form, "LOCATEVALUE", number)) {
        run.status.Set("Invalid Locate Value");
        return false;
    }
    request.matchMode = static_cast<std::uint16_t>(number);
    if (request.matchMode == ContainsIgnoringCase)
        LowerAsciiLetters(request.searchValue.data());
    if (!ReadFormNumber(form, "RECORD", number)) {
        run.status.Set("Invalid Record Number ");
        return false;
    }
    request.startRecord = static_cast<std::uint32_t>(number);
    if (!ReadFormNumber(form, "DIRECTION", number)) {
        run.status.Set("Invalid Direction Number ");
        return false;
    }
    request.direction = static_cast<std::int16_t>(number);
    return true;
}

bool FieldMatches(const GuestEntry& entry, const LocateRequestValues& request) {
    const std::string_view value = FieldValue(entry, request.fieldNumber);
    const std::string_view wanted = request.searchText();
    switch (request.matchMode) {
        case ContainsIgnoringCase:
            // Compared letter by letter lowered: the entry is what the
            // result page shows, so it is never lowered itself.
            return ContainsLoweredText(value, wanted);
        case ContainsWithCase:
            return value.find(wanted) != std::string_view::npos;
        case EqualsIgnoringCase:
            return EqualsIgnoringAsciiCase(value, wanted);
        case EqualsWithCase:
            return value == wanted;
        default:
            return false;
    }
}

bool SearchTable(Run& run, const LocateRequestValues& request, GuestEntry& entry) {
    Table& table = run.table;
    if (!OpenTableWithEntries(run))
        return false;
    const std::uint32_t n = WrapRecordNumber(request.startRecord, table.recordCount);
    const std::uint16_t found = ScanRecords(run, request, n, entry);
    CloseTable(table);
    return found;
}

bool LocateNextCommand(Run& run) {
    Table& table = run.table;
    LocateRequestValues request;
    if (!ReadLocateRequest(run, request)) {
        WriteErrorPage(run.status.Text());
        return true;
    }
    GuestEntry entry;
    if (SearchTable(run, request, entry)) {
        run.status.Set("Ready");
        WriteLocateResultPage(run.status.Text(), {entry, table.currentRecord, table.recordCount},
                              {request.fieldNumber, request.searchText(), request.matchMode});
    } else {
        WriteLocatePage(run.status.Text());
    }
    return true;
}
