#include "commands/locate_command.h"

#include <string>

#include "commands/guest_table.h"
#include "pages/locate_page.h"
#include "pages/locate_result_page.h"
#include "pages/page_frame.h"
#include "request/form_values.h"
#include "request/run_state.h"
#include "store/ascii_text.h"
#include "store/dbase_record.h"
#include "store/record_access.h"
#include "store/table_slot.h"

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
bool ReadFieldName(const FormList& form, std::uint16_t slot, LocateRequestValues& request) {
    if (GetFormText(form, "FIELDNAME", request.fieldName.data(), FieldNameWidth) != FormValueCopied)
        return false;
    TrimTrailingBlanks(request.fieldName.data());
    const std::string_view posted = request.fieldName.data();
    return posted.find(Field(slot, request.fieldNumber).columnName) != std::string_view::npos;
}

// The search text travels under the searched field's own column name. It is
// folded as the entries were when they were signed, so "Zürich" finds the
// "Zurich" the table holds.
bool ReadSearchValue(const FormList& form, std::uint16_t slot, LocateRequestValues& request) {
    const FieldDef& field = Field(slot, request.fieldNumber);
    if (GetFormTextFolded(form, field.columnName, request.searchValue.data(), field.storedLength) !=
        FormValueCopied) {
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

// Walks the table round from record n, in the request's direction, until a
// live record matches or the walk is back where it began. Deleted records
// are passed over without being compared. Of each record only the searched
// value is taken from the file's bytes until one matches; the page shows
// that record whole. Every read refreshes recordCount,
// so the walk follows a table that grows under it; the count of records
// examined also ends it should the header ever claim fewer records than
// the walk's start.
std::uint16_t ScanRecords(Run& run, std::uint16_t slot, const LocateRequestValues& request,
                          std::uint32_t n) {
    TableSlot& table = TableSlots[slot];
    table.currentRecord = n;
    std::uint32_t examined = 0;
    do {
        ++examined;
        if (StoreResult read = ReadRecordValue(slot, n, request.fieldNumber); !read) {
            run.status.Set(read.Failure());
            return 0;
        }
        if (table.deletionFlag != DeletedRecordFlag && FieldMatches(slot, request) != 0) {
            TakeRecordValues(slot);
            table.currentRecord = n;
            run.status.Set("Ready");
            return 1;
        }
        if (request.direction == 0) {
            n = n + 1 > table.recordCount ? 1 : n + 1;
        } else {
            n = n - 1 == 0 ? table.recordCount : n - 1;
        }
    } while (n != table.currentRecord && examined < table.recordCount);
    ReportNotFound(run, request.searchText());
    return 0;
}

}  // namespace

std::uint16_t ReadLocateRequest(Run& run, std::uint16_t slot, LocateRequestValues& request) {
    const FormList& form = run.request.form;
    if (!ReadFieldNumber(form, request.fieldNumber)) {
        run.status.Set("Invalid Field Number ");
        return 0;
    }
    if (!ReadFieldName(form, slot, request)) {
        run.status.Set("Invalid Field Name ");
        return 0;
    }
    if (!ReadSearchValue(form, slot, request)) {
        run.status.Set("Invalid Field Value ");
        return 0;
    }
    std::int32_t number = 0;
    if (!ReadFormNumber(form, "LOCATEVALUE", number)) {
        run.status.Set("Invalid Locate Value");
        return 0;
    }
    request.matchMode = static_cast<std::uint16_t>(number);
    if (request.matchMode == ContainsIgnoringCase)
        LowerAsciiLetters(request.searchValue.data());
    if (!ReadFormNumber(form, "RECORD", number)) {
        run.status.Set("Invalid Record Number ");
        return 0;
    }
    request.startRecord = static_cast<std::uint32_t>(number);
    if (!ReadFormNumber(form, "DIRECTION", number)) {
        run.status.Set("Invalid Direction Number ");
        return 0;
    }
    request.direction = static_cast<std::int16_t>(number);
    return 1;
}

std::uint16_t FieldMatches(std::uint16_t slot, const LocateRequestValues& request) {
    const std::string_view value = FieldValue(slot, request.fieldNumber);
    const std::string_view wanted = request.searchText();
    switch (request.matchMode) {
        case ContainsIgnoringCase:
            // Compared letter by letter lowered: the record buffer is what
            // the result page shows, so it is never lowered itself.
            return ContainsLoweredText(value, wanted);
        case ContainsWithCase:
            return value.find(wanted) != std::string_view::npos;
        case EqualsIgnoringCase:
            return EqualsIgnoringAsciiCase(value, wanted);
        case EqualsWithCase:
            return value == wanted;
        default:
            return 0;
    }
}

std::uint16_t SearchTable(Run& run, std::uint16_t slot, const LocateRequestValues& request) {
    if (OpenTableWithEntries(run, slot) == 0)
        return 0;
    const std::uint32_t n = WrapRecordNumber(request.startRecord, TableSlots[slot].recordCount);
    const std::uint16_t found = ScanRecords(run, slot, request, n);
    CloseTable(slot);
    return found;
}

std::uint16_t LocateNextCommand(Run& run, std::uint16_t slot) {
    LocateRequestValues request;
    if (ReadLocateRequest(run, slot, request) == 0) {
        WriteErrorPage(run.status.Text());
        return 1;
    }
    if (SearchTable(run, slot, request) != 0) {
        run.status.Set("Ready");
        WriteLocateResultPage(run.status.Text(), slot,
                              {request.fieldNumber, request.searchText(), request.matchMode});
    } else {
        WriteLocatePage(run.status.Text(), slot);
    }
    return 1;
}
