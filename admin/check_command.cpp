// marrowby-admin TABLE check: every problem of the table file, one to a
// line, in the manner of fsck and PRAGMA integrity_check.
#include <cstdio>
#include <string>

#include "admin/admin_files.h"
#include "admin/command_entries.h"
#include "admin/held_check.h"
#include "admin/table_check.h"

namespace {

// The line goes in as an argument, not as the format, so a percent sign in it prints as it stands.
void PrintLine(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
}

// Only a plain s is added, and 0 takes it too: 0 gives "0 records", 1 gives "1 record".
std::string Plural(std::size_t count, const char* word) {
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

ToolResult CheckCommand(const AdminInvocation& invocation) {
    FileHandle file;
    if (ToolResult opened = OpenTableAlone("check", invocation, file); !opened)
        return opened;
    // Both checks read the table through this one source, so the held list is judged against the
    // same open file.
    const table_check::FileSource source(file);
    table_check::TableReport report = table_check::CheckTable(source);
    // Added before the loop, so that what is wrong with the held list is printed after the table's
    // own findings and the same report gives the verdict.
    held_check::AddHeldListFindings(invocation.tablePath, source, report);
    for (const table_check::Finding& finding : report.findings)
        PrintLine(table_check::FindingLine(finding));
    const std::string notes = report.Notes() > 0 ? ", " + Plural(report.Notes(), "note") : "";
    if (report.Sound()) {
        PrintLine("sound: " + Plural(report.counted, "record") + notes);
        return ToolResult::Done();
    }
    const std::size_t mendable = report.Mendable();
    // The tail depends on how many of the problems are mendable: 0 of 3 adds nothing, 1 of 1 gives
    // "; repair mends it", 3 of 3 "; repair mends them" and 2 of 3 "; repair mends 2 of them".
    const std::string mends = mendable == 0 ? ""
                              : mendable == report.Problems()
                                  ? (mendable == 1 ? "; repair mends it" : "; repair mends them")
                                  : "; repair mends " + std::to_string(mendable) + " of them";
    PrintLine(Plural(report.Problems(), "problem") + notes + mends);
    return ToolResult::Said(ExitCouldNot);
}

}  // namespace

const AdminCommand CheckCommandEntry{
    "check", CheckCommand, "check", "report every problem in the table file",
    "Reads the whole table and reports every problem it finds, one to a line, with\n"
    "its byte offset and the record concerned: the header (dBASE III version 3,\n"
    "header length 481, record length 581, a real date of the last update), the\n"
    "fourteen field descriptors and the terminator as the guestbook writes them,\n"
    "the record count against the file's length, the end mark, each record's flag\n"
    "byte (a blank or \"*\") and each value's bytes (0x20 to 0x7E only).\n"
    "A whole record past the counted ones, as a signing cut short leaves it, is a\n"
    "note, not a problem: the next entry is written over it.\n"
    "Takes no locks and changes nothing; read access is enough.\n"
    "Exit 0 when the table is sound, 1 when it has problems.\n"};
