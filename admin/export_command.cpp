#include "admin/export_command.h"

#include <array>
#include <string>

#include "admin/arguments.h"
#include "admin/entry_listing.h"
#include "admin/held_commands.h"
#include "admin/record_output.h"
#include "admin/table_target.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

constexpr std::array<OptionRule, 2> ExportOptions{{
    {"--format", true},
    {"--with-passwords", false},
}};
constexpr std::array<std::string_view, 2> ExportFormats{"csv", "json"};

}  // namespace

int ExportCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (!ParseArguments("export", invocation.arguments, ExportOptions, parsed))
        return ExitUsage;
    std::string_view format = "csv";
    if (!ParseFormat("export", parsed, ExportFormats, format))
        return ExitUsage;
    if (!parsed.words.empty()) {
        return ReportUsageError("export", "unexpected " + Quoted(parsed.words.front()));
    }
    const PasswordColumn password =
        parsed.Has("--with-passwords") ? PasswordColumn::Stored : PasswordColumn::Left;
    Table table;
    if (const int opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        opened != ExitDone) {
        return opened;
    }
    EntrySelection selection;
    selection.format = format;
    selection.password = password;
    if (!ReadHeldNumbers(table, selection.held)) {
        CloseTable(table);
        return ExitCouldNot;
    }
    return WriteEntries(table, selection);
}
