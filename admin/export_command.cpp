// export: every counted entry for another program, as CSV or JSON.
#include <array>
#include <string>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_listing.h"
#include "admin/held_numbers.h"
#include "admin/record_output.h"
#include "admin/table_target.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

constexpr std::array<OptionRule, 2> ExportOptions{{
    {"--format", true},
    {"--with-passwords", false},
}};
// EntrySelection starts as text, which is not offered here, so the chosen format must be set in it
// below.
constexpr std::array<std::string_view, 2> ExportFormats{"csv", "json"};

// The arguments are checked in full before the table is opened, so a usage error never touches it.
ToolResult ExportCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("export", invocation.arguments, ExportOptions, parsed);
        !read)
        return read;
    std::string_view format = "csv";
    if (ToolResult read = ParseFormat("export", parsed, ExportFormats, format); !read)
        return read;
    if (!parsed.words.empty()) {
        return ToolResult::UsageError("export", "unexpected " + Quoted(parsed.words.front()));
    }
    const PasswordColumn password =
        parsed.Has("--with-passwords") ? PasswordColumn::Stored : PasswordColumn::Left;
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    // What is not set here keeps its default: no state filter, start at record 1, no marks and no
    // reasons, which gives every counted entry with the columns the help lists.
    EntrySelection selection;
    selection.format = format;
    selection.password = password;
    // The held numbers are needed for the status: a held entry is marked deleted in the table, and
    // only this list tells it apart.
    if (ToolResult read = ReadHeldNumbers(table, selection.held); !read) {
        // Closed here because WriteEntries, which closes the table itself, is not reached.
        CloseTable(table);
        return read;
    }
    return WriteEntries(table, selection);
}

}  // namespace

// A const at namespace scope is private to its file unless declared extern first, so
// command_entries.h must stay included for the command table to link.
const AdminCommand ExportCommandEntry{
    "export", ExportCommand, "export [--format csv|json] [--with-passwords]",
    "write every entry as CSV or JSON",
    "Writes every entry the table counts, whatever its status, to standard\n"
    "output: CSV as RFC 4180 has it (a header line, lines ended by CR LF), or\n"
    "JSON, an array of objects. The columns and keys, in this order: record (a\n"
    "number), status (live, deleted or hidden), then date, time, name, address,\n"
    "city, state, country, postal, phone, email, fax, webpage and comment, all\n"
    "strings with their trailing blanks cut; an optional field left empty is\n"
    "empty, not the \"No Entry\" the table stores. JSON holds every value\n"
    "exactly; in CSV a control byte is \"?\", and a cell that starts with \"=\",\n"
    "\"+\", \"-\", \"@\", a tab or a carriage return gets a \"'\" before it, so that\n"
    "no spreadsheet runs it as a formula.\n"
    "\n"
    "  --format csv|json  csv by default\n"
    "  --with-passwords   add the column password, the stored passwords in the\n"
    "                     clear; keep such an export as safe as the table\n"};
