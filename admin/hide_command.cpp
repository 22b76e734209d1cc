// hide: marks entries deleted and clears their passwords, so that no page
// shows them and no password brings them back.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/entry_changes.h"
#include "admin/entry_journal.h"
#include "admin/held_numbers.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "store/entry_match.h"
#include "store/record_access.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

// Hides entries in one of two ways. HideCommand parses the options and chooses: numbers go to
// ChangeGivenEntries with HideEntry as the change, while --match goes to HideMatching. That one
// reads text and column into a MatchRequest, walks the table for live entries that match, then
// hides those found in a second pass that tests each again. A dry run stops after the walk and
// opens the table for reading only.
constexpr std::array<OptionRule, 3> HideOptions{{
    {"--match", true},
    {"--field", true},
    {"--dry-run", false},
}};

// For hide --match, the entry must still hold the text when it is hidden:
// its visitor may have edited it since the walk read it.
struct MatchRequest {
    std::string text;
    // Index into GuestFields, set only by ReadMatchField; unset when --field was not given, and
    // then HoldsMatchText asks about the entry as a whole.
    std::optional<std::uint16_t> field;
};

// Both the walk and the recheck before hiding use this test, so they agree on what a match is.
// With --field CITY, an entry that has the text only in COMMENT does not match.
bool HoldsMatchText(const GuestEntry& entry, const MatchRequest& match) {
    if (match.field)
        return FieldHoldsText(entry, *match.field, match.text);
    return EntryHoldsText(entry, match.text);
}

// The change for entries given by number. Only an entry already hidden is left alone; one its
// visitor deleted is hidden too, whereas HideMatching takes live entries only.
ChangeOutcome HideEntry(GuestEntry& entry) {
    if (RecordState(entry) == EntryState::Hidden)
        return ChangeOutcome::AlreadyThat;
    Hide(entry);
    return ChangeOutcome::Changed;
}

// Succeeds with match.field unset when --field is absent. Names are compared without case, so
// "city" selects the field whose columnName is CITY. The names in the error message are written
// out by hand and must follow any change to GuestFields or to the range searched.
ToolResult ReadMatchField(const ParsedArguments& parsed, MatchRequest& match) {
    const std::optional<std::string_view> column = parsed.Value("--field");
    if (!column)
        return ToolResult::Done();
    for (std::uint16_t field = FirstMatchedField; field <= LastMatchedField; ++field) {
        if (EqualsIgnoringAsciiCase(*column, GuestFields[field].columnName)) {
            match.field = field;
            return ToolResult::Done();
        }
    }
    return ToolResult::UsageError(
        "hide",
        "--field must be one of NAME, ADDRESS, CITY, STATE, COUNTRY, POSTAL, PHONE, EMAIL, FAX, WEBPAGE, COMMENT, not " +
            Quoted(*column));
}

// TEXT as entries would hold it had a visitor typed it; what differs from
// what was given, beyond trailing blanks, is said.
ToolResult ReadMatchText(std::string_view given, MatchRequest& match) {
    match.text = MatchText(given);
    const std::string_view text = WithoutTrailingBlanks(given);
    // Two cases end up empty: a text of blanks alone, and one whose characters are all lost in
    // folding. The second message quotes the text, so the operator sees which it was.
    if (match.text.empty()) {
        return ToolResult::UsageError(
            "hide", text.find_first_not_of(' ') == std::string_view::npos
                        ? "--match needs a text that is not blank"
                        : "--match " + Quoted(text) +
                              " holds nothing an entry can hold (entries are kept "
                              "in ASCII)");
    }
    if (const std::string kept = ComparedText(text); kept != text)
        WriteNote("--match " + Quoted(text) + " is taken as " + Quoted(kept) +
                  std::string(ComparedTextNote));
    return ToolResult::Done();
}

// Needs --match to be present, as its value is read without a check; HideCommand sees to that.
// Both options are read before the table is opened, so a usage error has nothing to close.
ToolResult HideMatching(const AdminInvocation& invocation, const ParsedArguments& parsed) {
    if (!parsed.words.empty())
        return ToolResult::UsageError("hide", "give entry numbers or --match, not both");
    MatchRequest match;
    if (ToolResult read = ReadMatchText(*parsed.Value("--match"), match); !read)
        return read;
    if (ToolResult read = ReadMatchField(parsed, match); !read)
        return read;
    const bool dryRun = parsed.Has("--dry-run");
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath,
                                            dryRun ? TableAccess::Read : TableAccess::ReadWrite);
        !opened)
        return opened;
    std::vector<std::uint32_t> found;
    std::string out;
    ToolResult result = WalkRecords(table, 0, [&](std::uint32_t n, const GuestEntry& entry) {
        if (RecordState(entry) != EntryState::Live || !HoldsMatchText(entry, match))
            return;
        found.push_back(n);
        if (dryRun)
            AppendTextLine(out, entry, n);
    });
    // On a real run the count comes from the report instead, since an entry found by the walk may
    // have changed before its turn: 5 found can mean fewer hidden.
    std::size_t changed = dryRun ? found.size() : 0;
    EntryJournal journal(invocation, "hide");
    // After a failed walk nothing is hidden, not even the entries found before the failure, and
    // the count stays 0.
    if (result && !dryRun) {
        const NumberedChange hide{
            [&](Table&, GuestEntry& read, std::uint32_t, ToolResult&) {
                // Tests the entry as read for this change. One hidden, deleted or edited since the
                // walk is left as it is.
                if (RecordState(read) != EntryState::Live || !HoldsMatchText(read, match))
                    return ChangeOutcome::NoLongerMatches;
                Hide(read);
                return ChangeOutcome::Changed;
            },
            "hidden",
            {},
            {}};
        ChangeReport report;
        result = ChangeNumberedEntries(table, found, hide, journal, report);
        out = std::move(report.out);
        changed = report.changed;
    }
    CloseTable(table);
    out += EntryWord(changed) + (dryRun ? " would be hidden\n" : " hidden\n");
    // The argument is evaluated whatever result holds, so lines and count are written out even
    // after a failure.
    return result.Then(WrittenToStandardOutput(out));
}

// Hiding a held entry rejects it: hidden, and out of the held list.
ToolResult NoteHeldEntries(Table&, const std::vector<std::uint32_t>& numbers,
                           const std::vector<std::uint32_t>& held) {
    // The search needs held in ascending order. Nothing here stops the change; it only writes
    // notes.
    for (std::uint32_t n : numbers)
        if (std::binary_search(held.begin(), held.end(), n))
            WriteNote("entry " + std::to_string(n) + " awaited approval: it is rejected");
    return ToolResult::Done();
}

ToolResult HideCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("hide", invocation.arguments, HideOptions, parsed); !read)
        return read;
    // Tested first, so the check below sees only command lines without --match: "hide --dry-run 5"
    // is refused there instead of really hiding entry 5.
    if (parsed.Has("--match"))
        return HideMatching(invocation, parsed);
    if (parsed.Has("--field") || parsed.Has("--dry-run"))
        return ToolResult::UsageError("hide", "--field and --dry-run go with --match");
    return ChangeGivenEntries(invocation, parsed.words,
                              {.verb = "hide",
                               .change = [](Table&, GuestEntry& read, std::uint32_t,
                                            ToolResult&) { return HideEntry(read); },
                               .already = "hidden",
                               .done = "hidden",
                               .before = NoteHeldEntries,
                               .decidesHeld = true});
}

}  // namespace

const AdminCommand HideCommandEntry{
    "hide", HideCommand, "hide N... | hide --match TEXT [--field COLUMN] [--dry-run]",
    "hide entries from the visitors' pages",
    "Hides entries: each is marked deleted, so the list, the record page and the\n"
    "search pass it over, and its password is cleared, so that no password\n"
    "reinstates or edits it from the web. Each entry hidden is written to\n"
    "standard output, then how many.\n"
    "\n"
    "  N...        the entries numbered N; when any number is past the last\n"
    "              entry, nothing is hidden and the exit status is 1. An entry\n"
    "              already hidden is said so and left as it is. An entry held\n"
    "              for approval is rejected: hidden, and out of the held list.\n"
    "  --match TEXT\n"
    "              every live entry that holds TEXT: anywhere in the value, the\n"
    "              letters A-Z without case, a run of blanks as one, TEXT's\n"
    "              trailing blanks ignored. TEXT is folded to ASCII as the\n"
    "              guestbook folds what visitors type (\"Zo\u00eb\" is looked for\n"
    "              as \"Zoe\"), and the \"No Entry\" of a field left empty holds\n"
    "              no text\n"
    "  --field COLUMN\n"
    "              look in that column only: NAME, ADDRESS, CITY, STATE,\n"
    "              COUNTRY, POSTAL, PHONE, EMAIL, FAX, WEBPAGE or COMMENT; in\n"
    "              all of them without it\n"
    "  --dry-run   write what would be hidden, and change nothing\n"};
