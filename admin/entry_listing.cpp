/*
 * Writes the chosen entries of an open table as text, CSV or JSON. WriteEntries puts down the
 * header or opening bracket, then WalkRecords hands each record to a callback that works out its
 * state, drops it if another state was asked for, and otherwise passes it to AppendEntry. Extra
 * CSV and JSON columns are grafted onto a finished record by cutting off its ending and putting it
 * back, so the CSV header and its rows must add them in the same order: mark, then reasons.
 */
#include "admin/entry_listing.h"

#include "admin/admin_command.h"
#include "admin/record_walk.h"
#include "store/entry_mark.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

HeldReasons ReasonsOf(const EntrySelection& selection, std::uint32_t n) {
    // An entry without noted reasons gets 0, which in CSV and JSON still yields a reasons field,
    // so records keep the same shape; in text it adds no line.
    const auto found = selection.reasons.find(n);
    return found == selection.reasons.end() ? HeldReasons{0} : found->second;
}

// The record's last character (its line end, its closing brace) is taken
// off, the reasons added, and the character put back.
void AppendReasons(std::string& out, const EntrySelection& selection, std::uint32_t n) {
    const HeldReasons reasons = ReasonsOf(selection, n);
    if (selection.format == "csv") {
        out.resize(out.size() - 2);
        out += ',';
        AppendCsvField(out, HeldReasonsText(reasons));
        out += "\r\n";
    } else if (selection.format == "json") {
        out.pop_back();
        out += ", \"reasons\": [";
        bool firstWord = true;
        for (std::string_view word : HeldReasonWords(reasons)) {
            out += firstWord ? "" : ", ";
            AppendJsonString(out, word);
            firstWord = false;
        }
        out += "]}";
    } else if (reasons != 0) {
        out += "        held for: " + HeldReasonsText(reasons) + "\n";
    }
}

void AppendEntry(std::string& out, const GuestEntry& entry, const EntrySelection& selection,
                 std::uint32_t n, EntryState status, bool first) {
    // Empty exactly when no mark key is given, so the tests below use it as the switch; with a
    // key, the name of entry 12 starts with 12@.
    const std::string marked =
        selection.markKey ? std::to_string(n) + "@" + EntryMark(*selection.markKey, entry) : "";
    if (selection.format == "csv") {
        AppendCsvRecord(out, entry, n, selection.password, status);
        if (!marked.empty()) {
            out.resize(out.size() - 2);  // the record's CR LF
            out += "," + marked + "\r\n";
        }
    } else if (selection.format == "json") {
        out += first ? "\n  " : ",\n  ";
        AppendJsonRecord(out, entry, n, selection.password, status);
        if (!marked.empty()) {
            out.pop_back();  // the object's closing brace
            out += ", \"mark\": \"" + marked + "\"}";
        }
    } else if (!marked.empty()) {
        AppendTextLine(out, entry, marked, status);
    } else {
        AppendTextLine(out, entry, n, status);
    }
    if (selection.showReasons)
        AppendReasons(out, selection, n);
}

}  // namespace

ToolResult WriteEntries(Table& table, const EntrySelection& selection) {
    StreamedOutput out;
    if (selection.format == "csv") {
        AppendCsvHeader(out.text(), selection.password);
        if (selection.markKey) {
            out.text().resize(out.text().size() - 2);
            out.text() += ",mark\r\n";
        }
        if (selection.showReasons) {
            out.text().resize(out.text().size() - 2);
            out.text() += ",reasons\r\n";
        }
    }
    if (selection.format == "json")
        out.text() += '[';
    bool first = true;
    ToolResult walked =
        WalkRecords(table, selection.after, [&](std::uint32_t n, const GuestEntry& entry) {
            const EntryState status = StateOf(entry, n, selection.held);
            // Returns before first is cleared, so a skipped entry leaves no stray comma in the
            // JSON.
            if (selection.only && status != *selection.only)
                return;
            AppendEntry(out.text(), entry, selection, n, status, first);
            first = false;
            out.Pass();
        });
    CloseTable(table);
    // After a failed walk the array stays open, so a listing cut short does not parse as whole
    // JSON. With no entries written the output is [] and a line end.
    if (walked && selection.format == "json")
        out.text() += first ? "]\n" : "\n]\n";
    if (!out.Finish())
        walked.Then(ToolResult::Said(ExitCouldNot));
    return walked;
}
