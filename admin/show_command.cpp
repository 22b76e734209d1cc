// show: one entry with every field.
#include <array>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/held_numbers.h"
#include "admin/printable_text.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "store/record_access.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

constexpr std::array<OptionRule, 1> ShowOptions{{{"--format", true}}};
// ShowCommand tests only for "json" and treats any other accepted value as text, so a format added
// here also needs a branch there.
constexpr std::array<std::string_view, 2> ShowFormats{"text", "json"};

void AppendTextField(std::string& out, std::string_view label, std::string_view value) {
    out += label;
    // Values start in column 17: "Entry" has 5 letters and gets 11 blanks. A label of 16 or more
    // still gets one blank, so it never runs into its value.
    out.append(label.size() < 16 ? 16 - label.size() : 1, ' ');
    AppendPrintable(out, value);
    out += '\n';
}

void AppendEntryText(std::string& out, const GuestEntry& entry, std::uint32_t n,
                     EntryState status) {
    AppendTextField(out, "Entry", std::to_string(n));
    AppendTextField(out, "Status", StatusName(status));
    // Stops before PasswordField, so the stored password never reaches the output; the line after
    // the loop tells only whether there is one. A field placed after the password would not be
    // shown here.
    for (std::uint16_t field = DateField; field < PasswordField; ++field) {
        AppendTextField(out, WithoutTrailingBlanks(GuestFields[field].label),
                        StoredValue(entry, field));
    }
    AppendTextField(out, "Password", StoredValue(entry, PasswordField).empty() ? "none" : "set");
}

ToolResult ShowCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("show", invocation.arguments, ShowOptions, parsed); !read)
        return read;
    std::string_view format = "text";
    if (ToolResult read = ParseFormat("show", parsed, ShowFormats, format); !read)
        return read;
    if (parsed.words.size() != 1)
        return ToolResult::UsageError("show", "give one entry number");
    std::uint32_t n = 0;
    if (ToolResult read = ParseRecordNumber("show", parsed.words.front(), n); !read)
        return read;
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    const std::uint32_t count = table.recordCount;
    // Checked before the entry is read: with 12 entries counted, N = 12 passes and 13 is refused.
    // The count was copied out first, so the message can be built after the table is closed.
    if (n > count) {
        CloseTable(table);
        return ToolResult::CouldNot("there is no entry " + std::to_string(n) +
                                    ": the table counts " + std::to_string(count));
    }
    std::vector<std::uint32_t> held;
    GuestEntry entry;
    ToolResult read = ReadHeldNumbers(table, held);
    // The entry is read only when the held list was; read keeps the first failure. The table is
    // then closed once for both outcomes, before the result is looked at.
    if (read)
        read = ReadEntry(table, n, entry);
    CloseTable(table);
    if (!read)
        return read;
    const EntryState status = StateOf(entry, n, held);
    // The whole output is gathered first and written in one call, so a failure above leaves
    // nothing half printed.
    std::string out;
    if (format == "json") {
        AppendJsonRecord(out, entry, n, PasswordColumn::SetOrNone, status);
        out += '\n';
    } else {
        AppendEntryText(out, entry, n, status);
    }
    return WrittenToStandardOutput(out);
}

}  // namespace

const AdminCommand ShowCommandEntry{
    "show", ShowCommand, "show N [--format text|json]", "show entry N with every field",
    "Shows entry N: its status and every field. The password is shown only as\n"
    "\"set\" or \"none\".\n"
    "\n"
    "  --format text|json\n"
    "              text (the default): one field a line; json: one object\n"
    "              with the keys of export and \"password\": \"set\" or \"none\"\n"};
