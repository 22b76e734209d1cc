// held: lists the entries awaiting the operator's approval.
#include <array>
#include <string_view>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_listing.h"
#include "admin/held_numbers.h"
#include "admin/table_target.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// The flag beside the name marks an option that takes a value, as the usage text's --format
// text|csv|json shows.
constexpr std::array<OptionRule, 1> HeldOptions{{{"--format", true}}};
constexpr std::array<std::string_view, 3> HeldFormats{"text", "csv", "json"};

// The arguments are checked in full before the table is opened, so a usage error returns with
// nothing to close. Once the table is open, a failed read closes it before returning.
ToolResult HeldCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("held", invocation.arguments, HeldOptions, parsed); !read)
        return read;
    if (!parsed.words.empty())
        return ToolResult::UsageError("held", "unexpected " + Quoted(parsed.words.front()));
    std::string_view format = "text";
    if (ToolResult read = ParseFormat("held", parsed, HeldFormats, format); !read)
        return read;
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    // The walk starts at the first entry held: the others are never read.
    EntrySelection selection;
    selection.format = format;
    selection.only = EntryState::Held;
    selection.showReasons = true;
    // One reading of the list gives both the numbers and the reasons, so the two agree. The
    // numbers come back sorted and without repeats, which the start of the walk below relies on.
    if (ToolResult read = ReadHeldNumbers(table, selection.held, &selection.reasons); !read) {
        CloseTable(table);
        return read;
    }
    // The key serves only to write the marks. With nothing held it is not read, so a key that
    // cannot be used does not make an empty listing fail.
    if (!selection.held.empty()) {
        HashKey key{};
        if (ToolResult read = ReadMarkKey(table, key); !read) {
            CloseTable(table);
            return read;
        }
        selection.markKey = key;
    }
    // The walk begins after this number: with 5 and 9 held it is 4, and entry 5 comes first. With
    // nothing held it is the count of records, which leaves none to walk.
    selection.after = selection.held.empty() ? table.recordCount : selection.held.front() - 1;
    return WriteEntries(table, selection);
}

}  // namespace

const AdminCommand HeldCommandEntry{
    "held", HeldCommand, "held [--format text|csv|json]", "list the entries awaiting approval",
    "Lists the entries held for approval, in the order of their numbers, with\n"
    "their contents as list writes them and the status \"held\". Each is named\n"
    "N@MARK, MARK being 8 hex digits that change whenever the entry is edited:\n"
    "approve N@MARK and reject N@MARK act only on the version shown. With\n"
    "MARROWBY_HOLD_NEW=1 set by the web server, the guestbook holds every new\n"
    "entry and every edit: visitors do not see it until it is approved. With\n"
    "MARROWBY_HOLD_SUSPECT=1 it holds a new entry or an edit that breaks a rule,\n"
    "and each such entry is followed by the rules it broke (\"held for: link in\n"
    "name, links, repeated comment, spam filter\"; csv and json: reasons).\n"
    "Nothing held, nothing written (in text; csv writes its header, json an\n"
    "empty array), so a cron line that runs it mails only when entries wait.\n"
    "\n"
    "  --format text|csv|json\n"
    "              as list's, with N@MARK in a last column (csv) or key\n"
    "              (json) \"mark\"\n"};
