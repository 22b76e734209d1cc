/*
 * Walks the records of the open table, drops those of another status than the one asked for, and
 * adds each of the rest to a streamed output as text, CSV or JSON.
 */
#include "admin/entry_listing.h"

#include "admin/admin_command.h"
#include "admin/record_walk.h"
#include "store/record_access.h"
#include "store/table_slot.h"

namespace {

void AppendEntry(std::string& out, const EntrySelection& selection, std::uint32_t n,
                 EntryStatus status, bool first) {
    if (selection.format == "csv") {
        AppendCsvRecord(out, GuestSlot, n, selection.password, status);
    } else if (selection.format == "json") {
        out += first ? "\n  " : ",\n  ";
        AppendJsonRecord(out, GuestSlot, n, selection.password, status);
    } else {
        AppendTextLine(out, GuestSlot, n, status);
    }
}

}  // namespace

int WriteEntries(const EntrySelection& selection) {
    StreamedOutput out;
    if (selection.format == "csv")
        AppendCsvHeader(out.text(), selection.password);
    if (selection.format == "json")
        out.text() += '[';
    // Tells whether an entry has been written yet, not whether record 1 was met, so entries passed
    // over leave no stray comma in the JSON.
    bool first = true;
    const bool walked = WalkRecords(selection.after, [&](std::uint32_t n) {
        const EntryStatus status = StatusOf(GuestSlot, n, selection.held);
        if (selection.only && status != *selection.only)
            return;
        AppendEntry(out.text(), selection, n, status, first);
        first = false;
        out.Pass();
    });
    CloseTable(GuestSlot);
    // No entries give "[]". After a walk that failed the array stays open, so a JSON parser
    // rejects the cut output.
    if (walked && selection.format == "json")
        out.text() += first ? "]\n" : "\n]\n";
    const bool written = out.Finish();
    return walked && written ? ExitDone : ExitCouldNot;
}
