// marrowby-admin TABLE check: every problem of the table file, one to a
// line, in the manner of fsck and PRAGMA integrity_check.
#include <cstdio>
#include <string>

#include "admin/admin_files.h"
#include "admin/check_commands.h"
#include "admin/held_check.h"
#include "admin/table_check.h"

namespace {

// The line goes out through %s, so a percent sign in a finding is printed as it stands and not
// taken as a format.
void PrintLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
}

// Adds a plain "s" for any count but 1, so 0 gives "0 records" and 1 gives "1 record". A word with
// another plural would come out wrong.
std::string Plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

}  // namespace

int CheckCommand(const AdminInvocation& invocation) {
    FileHandle file;
    // A table that could not be opened ends the command with the opener's own status, before any
    // verdict is printed.
    if (const int opened = OpenTableAlone("check", invocation, file); opened != ExitDone)
        return opened;
    const table_check::FileSource source(file);
    table_check::TableReport report = table_check::CheckTable(source);
    // Must come before the loop and the totals below, so that the held list's findings are printed
    // along with the table's.
    held_check::AddHeldListFindings(invocation.tablePath, source, report);
    for (const table_check::Finding& finding : report.findings)
        PrintLine(table_check::FindingLine(finding));
    const std::string notes = report.Notes() > 0 ? ", " + Plural(report.Notes(), "note") : "";
    if (report.Sound()) {
        PrintLine("sound: " + Plural(report.counted, "record") + notes);
        return ExitDone;
    }
    const std::size_t mendable = report.Mendable();
    // With 3 problems of which 1 is mendable this reads "; repair mends 1 of them", with 2 of 2 ";
    // repair mends them", and with none mendable nothing is added.
    const std::string mends = mendable == 0 ? ""
                              : mendable == report.Problems()
                                  ? (mendable == 1 ? "; repair mends it" : "; repair mends them")
                                  : "; repair mends " + std::to_string(mendable) + " of them";
    PrintLine(Plural(report.Problems(), "problem") + notes + mends);
    return ExitCouldNot;
}
