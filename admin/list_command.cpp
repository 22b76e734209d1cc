// list: the entries, or those of one status, a line each or as CSV or JSON.
#include <array>
#include <optional>
#include <string>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_listing.h"
#include "admin/held_numbers.h"
#include "admin/table_target.h"
#include "store/entry_state.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// Lists the table's entries, narrowed by status and by number. ReadListRequest turns the command
// line into a ListRequest and finishes its checks before a table is opened. ListCommand copies the
// request into an EntrySelection, adds the held numbers read for the table and leaves the output
// to WriteEntries. A failed ToolResult is passed straight up, so the first problem met is the one
// reported.
constexpr std::array<OptionRule, 6> ListOptions{{
    {"--live", false},
    {"--deleted", false},
    {"--hidden", false},
    {"--held", false},
    {"--after", true},
    {"--format", true},
}};
constexpr std::array<std::string_view, 3> ListFormats{"text", "csv", "json"};

// The defaults make the plain list: no status filter, nothing skipped, written as text. An option
// that is not given leaves its field alone, so these values stand.
struct ListRequest {
    std::optional<EntryState> only;
    std::uint32_t after = 0;
    std::string_view format = "text";
};

// Goes by the order of Filters, not of the command line. With "--held --live", the first row sets
// only to Live, and the last row then finds it set and refuses.
ToolResult ReadStatusFilter(const ParsedArguments& parsed, ListRequest& request) {
    constexpr std::array<std::pair<std::string_view, EntryState>, 4> Filters{{
        {"--live", EntryState::Live},
        {"--deleted", EntryState::Deleted},
        {"--hidden", EntryState::Hidden},
        {"--held", EntryState::Held},
    }};
    for (const auto& [option, status] : Filters) {
        if (!parsed.Has(option))
            continue;
        if (request.only) {
            return ToolResult::UsageError(
                "list", "give at most one of --live, --deleted, --hidden and --held");
        }
        request.only = status;
    }
    return ToolResult::Done();
}

// Leaves request.after at 0 when the option is absent or exactly "0". Other text, "00" included,
// goes to ParseRecordNumber, whose result is returned as it is.
ToolResult ReadAfter(const ParsedArguments& parsed, ListRequest& request) {
    const std::optional<std::string_view> after = parsed.Value("--after");
    // --after 0 is every entry, as a first digest asks.
    if (!after || *after == "0")
        return ToolResult::Done();
    return ParseRecordNumber("list", *after, request.after);
}

ToolResult ReadListRequest(const AdminInvocation& invocation, ListRequest& request) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("list", invocation.arguments, ListOptions, parsed); !read)
        return read;
    // The command takes options only: "list 5" is a usage error and does not pick out entry 5.
    if (!parsed.words.empty())
        return ToolResult::UsageError("list", "unexpected " + Quoted(parsed.words.front()));
    if (ToolResult read = ReadStatusFilter(parsed, request); !read)
        return read;
    if (ToolResult read = ReadAfter(parsed, request); !read)
        return read;
    return ParseFormat("list", parsed, ListFormats, request.format);
}

ToolResult ListCommand(const AdminInvocation& invocation) {
    ListRequest request;
    if (ToolResult read = ReadListRequest(invocation, request); !read)
        return read;
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    EntrySelection selection;
    selection.format = request.format;
    selection.only = request.only;
    selection.after = request.after;
    // Read for every listing, not just for --held, as the selection carries these numbers beside
    // the status filter. On failure the table is open already and has to be closed before
    // returning.
    if (ToolResult read = ReadHeldNumbers(table, selection.held); !read) {
        CloseTable(table);
        return read;
    }
    return WriteEntries(table, selection);
}

}  // namespace

// The usage and help texts repeat ListOptions and ListFormats by hand, so an option or format
// changed there must be changed here too.
const AdminCommand ListCommandEntry{
    "list", ListCommand,
    "list [--live | --deleted | --hidden | --held] [--after N] [--format text|csv|json]",
    "list the entries, or those of one status",
    "Lists every entry the table counts, in the order of their numbers. An entry\n"
    "is live, deleted (by its visitor, who can reinstate it with the password),\n"
    "hidden (by the operator, with its password cleared) or held (new, awaiting\n"
    "the operator's approval).\n"
    "\n"
    "  --live, --deleted, --hidden, --held\n"
    "              only the entries of that status\n"
    "  --after N   only the entries numbered above N; entries are numbered in\n"
    "              the order they were signed, so the last number seen is\n"
    "              where the next digest starts\n"
    "  --format text|csv|json\n"
    "              text (the default): one line per entry with its number,\n"
    "              status, date, time, name, city, country, e-mail and the\n"
    "              start of its comment; csv and json: every field but the\n"
    "              password, as export writes them\n"};
