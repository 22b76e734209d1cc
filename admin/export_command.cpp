#include "admin/export_command.h"

#include <array>
#include <string>

#include "admin/arguments.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "store/record_access.h"
#include "store/table_slot.h"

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
        return ReportUsageError("export",
                                "unexpected \"" + std::string(parsed.words.front()) + "\"");
    }
    const PasswordColumn password =
        parsed.Has("--with-passwords") ? PasswordColumn::Stored : PasswordColumn::Left;
    if (const int opened = OpenTargetTable(invocation.tablePath, TableAccess::Read);
        opened != ExitDone) {
        return opened;
    }
    std::string out;
    bool first = true;
    if (format == "csv") {
        AppendCsvHeader(out, password);
    } else {
        out += '[';
    }
    const bool walked = WalkRecords(0, [&](std::uint32_t n) {
        if (format == "csv") {
            AppendCsvRecord(out, GuestSlot, n, password);
            return;
        }
        out += first ? "\n  " : ",\n  ";
        first = false;
        AppendJsonRecord(out, GuestSlot, n, password);
    });
    CloseTable(GuestSlot);
    if (format == "json")
        out += first ? "]\n" : "\n]\n";
    if (!walked)
        return ExitCouldNot;
    return WriteStandardOutput(out) ? ExitDone : ExitCouldNot;
}
