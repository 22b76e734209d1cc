#include "commands/list_read_commands.h"

#include <array>
#include <optional>
#include <span>

#include "commands/guest_table.h"
#include "commands/held_entry.h"
#include "guestbook/run.h"
#include "pages/list_page.h"
#include "pages/page_frame.h"
#include "pages/record_page.h"
#include "request/form_values.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

constexpr std::string_view InvalidNumberMessage = "Invalid Number";

// Reads RECORD the way every page posts it. The number is converted as a
// signed 32-bit value and then used unsigned, so a negative entry becomes a
// number beyond any record count. false when RECORD is absent or empty.
bool ReadPostedRecord(const FormList& form, std::uint32_t& record) {
    const std::optional<std::int32_t> number = ReadFormInteger(form, "RECORD");
    if (!number)
        return false;
    record = static_cast<std::uint32_t>(*number);
    return true;
}

// The window's rows, read from the open table in one read, which is closed
// once they are read. A record that cannot be read ends the list there, and
// is logged. The count shown is the one the window was fixed with.
void AnswerWithList(Run& run, std::uint32_t first, std::uint32_t last) {
    Table& table = run.table;
    ListRows rows;
    rows.window = {first, last};
    if (!OpenTableForList(run, rows.window)) {
        WriteErrorPage(run.status.Text());
        return;
    }
    std::array<GuestEntry*, ListStep + 1> entries{};
    const std::uint32_t wanted = rows.window.last - rows.window.first + 1;
    for (std::uint32_t i = 0; i < wanted; ++i) entries[i] = &rows.rows[i].entry;
    std::uint32_t read = 0;
    if (StoreResult got =
            ReadRecords(table, rows.window.first, std::span(entries.data(), wanted), read);
        !got) {
        LogFailure(got);
    }
    for (std::uint32_t i = 0; i < read; ++i) rows.rows[i].number = rows.window.first + i;
    rows.count = read;
    rows.recordCount = table.recordCount;
    CloseTable(table);
    WriteListPage(rows);
}

void AnswerWithRecord(Run& run, std::uint32_t n) {
    GuestEntry entry;
    if (!OpenTableForRead(run, n, entry)) {
        WriteErrorPage(run.status.Text());
        return;
    }
    WriteRecordPage(run.status.Text(), {entry, run.table.currentRecord, run.table.recordCount});
}

bool AnswerWithError(Run& run, std::string_view message) {
    run.status.Set(message);
    WriteErrorPage(run.status.Text());
    return true;
}

}  // namespace

bool OpenTableForList(Run& run, ListWindowRange& window) {
    Table& table = run.table;
    if (!OpenTableWithEntries(run))
        return false;
    if (window.first == 0 || window.first > table.recordCount)
        window = {1, ListStep};
    if (window.last > table.recordCount)
        window.last = table.recordCount;
    return true;
}

bool OpenTableForRead(Run& run, std::uint32_t n, GuestEntry& entry) {
    Table& table = run.table;
    if (!OpenTableWithEntries(run))
        return false;
    n = WrapRecordNumber(n, table.recordCount);
    if (StoreResult read = ReadRecord(table, n, entry); !read) {
        CloseTable(table);
        ShowFailure(run, read);
        return false;
    }
    run.status.Set(entry.deletionFlag == DeletedRecordFlag
                       ? HiddenEntryStatus(table, n, run.lockWait)
                       : "Ready");
    table.currentRecord = n;
    CloseTable(table);
    return true;
}

bool ListCommand(Run& run) {
    AnswerWithList(run, 1, ListStep);
    return true;
}

bool ListNextCommand(Run& run) {
    std::uint32_t n = 0;
    if (!ReadPostedRecord(run.request.form, n) || n == 0)
        return AnswerWithError(run, InvalidNumberMessage);
    AnswerWithList(run, n, n + ListStep);
    return true;
}

// The list page's Back posts its window's first record less 9, or 1: below 9
// that is the first window.
bool ListBackCommand(Run& run) {
    std::uint32_t n = 0;
    if (!ReadPostedRecord(run.request.form, n) || n == 0)
        return AnswerWithError(run, InvalidNumberMessage);
    if (n < ListStep) {
        AnswerWithList(run, 1, ListStep);
    } else {
        AnswerWithList(run, n, n + ListStep);
    }
    return true;
}

bool ReadCommand(Run& run) {
    AnswerWithRecord(run, 1);
    return true;
}

// 0 is accepted here: it is what Back posts on record 1, and means the last.
bool ReadGotoCommand(Run& run) {
    std::uint32_t n = 0;
    if (!ReadPostedRecord(run.request.form, n))
        return AnswerWithError(run, InvalidNumberMessage);
    AnswerWithRecord(run, n);
    return true;
}
