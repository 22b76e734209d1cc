#include "admin/entry_listing.h"

#include "admin/admin_command.h"
#include "admin/record_walk.h"
#include "store/entry_mark.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

void AppendEntry(std::string& out, Table& table, const EntrySelection& selection, std::uint32_t n,
                 EntryStatus status, bool first) {
    const std::string marked =
        selection.markKey ? std::to_string(n) + "@" + EntryMark(*selection.markKey, table) : "";
    if (selection.format == "csv") {
        AppendCsvRecord(out, table, n, selection.password, status);
        if (!marked.empty()) {
            out.resize(out.size() - 2);  // the record's CR LF
            out += "," + marked + "\r\n";
        }
    } else if (selection.format == "json") {
        out += first ? "\n  " : ",\n  ";
        AppendJsonRecord(out, table, n, selection.password, status);
        if (!marked.empty()) {
            out.pop_back();  // the object's closing brace
            out += ", \"mark\": \"" + marked + "\"}";
        }
    } else if (!marked.empty()) {
        AppendTextLine(out, table, marked, status);
    } else {
        AppendTextLine(out, table, n, status);
    }
}

}  // namespace

int WriteEntries(Table& table, const EntrySelection& selection) {
    StreamedOutput out;
    if (selection.format == "csv") {
        AppendCsvHeader(out.text(), selection.password);
        if (selection.markKey) {
            out.text().resize(out.text().size() - 2);
            out.text() += ",mark\r\n";
        }
    }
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
