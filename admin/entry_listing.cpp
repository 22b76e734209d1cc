#include "admin/entry_listing.h"

#include "admin/admin_command.h"
#include "admin/record_walk.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

void AppendEntry(std::string& out, Table& table, const EntrySelection& selection, std::uint32_t n,
                 EntryStatus status, bool first) {
    if (selection.format == "csv") {
        AppendCsvRecord(out, table, n, selection.password, status);
    } else if (selection.format == "json") {
        out += first ? "\n  " : ",\n  ";
        AppendJsonRecord(out, table, n, selection.password, status);
    } else {
        AppendTextLine(out, table, n, status);
    }
}

}  // namespace

int WriteEntries(Table& table, const EntrySelection& selection) {
    StreamedOutput out;
    if (selection.format == "csv")
        AppendCsvHeader(out.text(), selection.password);
    if (selection.format == "json")
        out.text() += '[';
    bool first = true;
    const bool walked = WalkRecords(table, selection.after, [&](std::uint32_t n) {
        const EntryStatus status = StatusOf(table, n, selection.held);
        if (selection.only && status != *selection.only)
            return;
        AppendEntry(out.text(), table, selection, n, status, first);
        first = false;
        out.Pass();
    });
    CloseTable(table);
    if (walked && selection.format == "json")
        out.text() += first ? "]\n" : "\n]\n";
    const bool written = out.Finish();
    return walked && written ? ExitDone : ExitCouldNot;
}
