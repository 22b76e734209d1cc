// journal: who changed what, from the tool or the moderation page.
#include <sys/stat.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_journal.h"
#include "admin/journal.h"
#include "admin/printable_text.h"
#include "admin/record_output.h"
#include "admin/table_target.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// Prints the journal as text, CSV or JSON. JournalCommand checks the command line, opens the table
// for reading, has ReadTableJournal fill the lines and closes the table; WriteJournal then builds
// the whole output in one string and writes it once. The map from UndoneLines, made before the
// loop, tells for each line which later one undid it. Of the undo values, only the copy name of a
// repair is shown, through DescribedChange.
constexpr std::array<OptionRule, 1> JournalOptions{{{"--format", true}}};
// WriteJournal compares for "csv" and "json" and writes whatever else it gets as text, so a format
// added here needs its own branch there.
constexpr std::array<std::string_view, 3> JournalFormats{"text", "csv", "json"};

// Empty when the line was not undone. Each format shows that its own way: an empty last field in
// CSV, null in JSON, no remark in text.
std::string UndoneNote(const std::map<std::size_t, std::size_t>& undone, const JournalLine& line) {
    const auto found = undone.find(line.number);
    return found == undone.end() ? std::string() : std::to_string(found->second);
}

ToolResult WriteJournal(const std::vector<JournalLine>& lines, std::string_view format) {
    const std::map<std::size_t, std::size_t> undone = UndoneLines(lines);
    std::string out;
    if (format == "csv")
        out += "line,time,who,via,action,subject,undone_by\r\n";
    for (const JournalLine& line : lines) {
        const std::string undoneBy = UndoneNote(undone, line);
        if (format == "csv") {
            // Named because a view in the list below points into it; a temporary made there could
            // be gone before the loop body ran.
            const std::string number = std::to_string(line.number);
            // The order must follow the header line above. undone_by is added after the loop,
            // being the last column and taking no comma.
            for (std::string_view field :
                 {std::string_view(number), std::string_view(line.time), std::string_view(line.who),
                  std::string_view(line.via), std::string_view(line.action),
                  std::string_view(line.subject)}) {
                AppendCsvField(out, field);
                out += ',';
            }
            AppendCsvField(out, undoneBy);
            out += "\r\n";
        } else if (format == "json") {
            out += "{\"line\":" + std::to_string(line.number) + ",\"time\":";
            AppendJsonString(out, line.time);
            out += ",\"who\":";
            AppendJsonString(out, line.who);
            out += ",\"via\":";
            AppendJsonString(out, line.via);
            out += ",\"action\":";
            AppendJsonString(out, line.action);
            out += ",\"subject\":";
            AppendJsonString(out, line.subject);
            out += ",\"undone_by\":" + (undoneBy.empty() ? std::string("null") : undoneBy) + "}\n";
        } else {
            std::string text = std::to_string(line.number) + "  " + line.time + "  " + line.who +
                               " (" + line.via + ")  " + DescribedChange(line);
            if (!undoneBy.empty())
                text += "  [undone by line " + undoneBy + "]";
            // The fields were unescaped on reading and may hold control bytes again, so the whole
            // text goes through AppendPrintable. The line feed is added afterwards, to stay a real
            // one.
            AppendPrintable(out, text);
            out += '\n';
        }
    }
    return WrittenToStandardOutput(out);
}

ToolResult JournalCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("journal", invocation.arguments, JournalOptions, parsed);
        !read)
        return read;
    if (!parsed.words.empty())
        return ToolResult::UsageError("journal", "unexpected " + Quoted(parsed.words.front()));
    std::string_view format = "text";
    if (ToolResult read = ParseFormat("journal", parsed, JournalFormats, format); !read)
        return read;
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    std::vector<JournalLine> lines;
    struct stat status {};
    // The result is kept, not returned at once, so that the table is closed whether or not the
    // journal could be read. The lines own their text and do not need the table.
    ToolResult read = ReadTableJournal(invocation, table, lines, status);
    CloseTable(table);
    if (!read)
        return read;
    return WriteJournal(lines, format);
}

}  // namespace

const AdminCommand JournalCommandEntry{
    "journal", JournalCommand, "journal [--format text|csv|json]",
    "who changed what, from the tool or the page",
    "Writes the journal beside TABLE (.JNL): a line for every change made through\n"
    "the tool or the moderation page (hide, restore, approve, reject, block add\n"
    "and remove, repair, undo), oldest first, each with its line number K (for\n"
    "undo K), the local time, who made it (the account running the tool, or the\n"
    "moderator signed in to the page) and from where, what was done to which\n"
    "entry or text, and whether it has been undone. The passwords the journal\n"
    "keeps so that a hidden entry can get its own back are never written.\n"
    "\n"
    "  --format text|csv|json\n"
    "              one line for people (the default), CSV with a header line,\n"
    "              or one JSON object a line\n"};
