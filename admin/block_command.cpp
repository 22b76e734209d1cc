// block: keeps entries that hold a listed text out of the book.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/block_list_files.h"
#include "admin/block_texts.h"
#include "admin/command_entries.h"
#include "admin/entry_journal.h"
#include "admin/printable_text.h"
#include "admin/record_output.h"
#include "store/entry_match.h"
#include "text/ascii_text.h"

namespace {

// The texts given, as entries would hold them had visitors typed them
// (store/entry_match.h): a text must be one line and keep something. What
// differs from what was given, beyond trailing blanks, is said.
ToolResult ReadGivenTexts(const std::vector<std::string_view>& words,
                          std::vector<std::string>& given) {
    // Reads words[0], the action, so the caller must have made sure that there is one.
    if (words.size() < 2) {
        return ToolResult::UsageError("block",
                                      "give at least one TEXT after " + std::string(words[0]));
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        // Trailing blanks go first, so that they alone do not cause the note below: "Anna  " is
        // compared as "Anna".
        const std::string_view text = WithoutTrailingBlanks(words[i]);
        // The list file holds one text a line, so a line break inside a text would turn it into
        // two. This is checked on the text as given, before ComparedText changes it.
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            return ToolResult::UsageError("block", "a text is one line: " + Quoted(text));
        }
        std::string kept = ComparedText(text);
        // Two different inputs end up empty: one of blanks alone, or of nothing, and one whose
        // characters were all dropped by the folding. Each gets its own message, since the second
        // looks like a real text to the operator.
        if (kept.empty()) {
            return ToolResult::UsageError("block",
                                          text.find_first_not_of(' ') == std::string_view::npos
                                              ? "a blank text would block every entry"
                                              : Quoted(text) +
                                                    " holds nothing an entry can hold (entries are "
                                                    "kept in ASCII)");
        }
        // Compares with the trimmed text, so the note appears when folding or joining blanks
        // changed something, as when "Zoë" becomes "Zoe".
        if (kept != text)
            WriteNote(Quoted(text) + " is taken as " + Quoted(kept) +
                      std::string(ComparedTextNote));
        given.push_back(std::move(kept));
    }
    return ToolResult::Done();
}

// A missing list and an empty one are treated alike: exists is filled by the call but does not
// affect the outcome. The note about an empty list does not end the command, which still succeeds
// if the empty output is written.
ToolResult ListTexts(const BlockFiles& files) {
    std::vector<std::string> texts;
    bool exists = false;
    if (ToolResult read = ReadListedTexts(files, texts, exists); !read)
        return read;
    if (texts.empty())
        WriteNote("the block list is empty: nothing is blocked");
    // The whole list is gathered first and written in one call, whose result becomes the
    // command's, so a failed write is reported. Texts pass through AppendPrintable, so what is
    // shown may differ from the bytes in the file.
    std::string out;
    for (const std::string& text : texts) {
        AppendPrintable(out, text);
        out += '\n';
    }
    return WrittenToStandardOutput(out);
}

// Checks the action and all its texts before the list is located or changed, so a usage error
// leaves everything as it was. Listing then goes through LocateBlockList and ListTexts; add and
// remove share ChangeBlockTexts, followed by the journal.
ToolResult BlockCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("block", invocation.arguments, {}, parsed); !read)
        return read;
    if (parsed.words.empty())
        return ToolResult::UsageError("block", "give add, remove or list");
    const std::string_view action = parsed.words[0];
    std::vector<std::string> given;
    if (action == "list") {
        if (parsed.words.size() != 1)
            return ToolResult::UsageError("block", "list takes no TEXT");
    } else if (action == "add" || action == "remove") {
        if (ToolResult read = ReadGivenTexts(parsed.words, given); !read)
            return read;
    } else {
        return ToolResult::UsageError("block", "give add, remove or list, not " + Quoted(action));
    }
    // list returns here, so from this point on the action is add or remove, which the choice of
    // journal word below depends on.
    if (action == "list") {
        BlockFiles files;
        if (ToolResult located = LocateBlockList(invocation, files); !located)
            return located;
        return ListTexts(files);
    }
    // ChangeBlockTexts receives changed and table to fill in, and the journal works from them
    // rather than from given: a text that was asked for but is not in changed gets no journal
    // line.
    std::vector<std::string> changed;
    struct stat table {};
    ToolResult result = ChangeBlockTexts(invocation, action, given, changed, table);
    // Runs whether or not result is a success, so texts reported as changed are journaled even
    // when the call also reports a failure. Each journal result is joined to result with Then
    // instead of replacing it, and with nothing in changed the result goes back as it came.
    for (const std::string& text : changed)
        result.Then(
            JournalChange(invocation, table, action == "add" ? "block-add" : "block-remove", text));
    return result;
}

}  // namespace

// The synopsis and help spell out the three actions by hand, apart from the comparisons in
// BlockCommand, so a new or renamed action has to be changed in both places.
const AdminCommand BlockCommandEntry{
    "block", BlockCommand, "block add TEXT... | block remove TEXT... | block list",
    "keep entries holding a text out of the book",
    "Keeps the block list, one text a line, in the file beside TABLE named like\n"
    "it with the extension .BLK. While it holds any text, the guestbook refuses a\n"
    "new or edited entry with a listed text in any field NAME to COMMENT\n"
    "(compared as hide --match compares): the visitor gets the entry form again\n"
    "with the status \"Entry Refused\" and nothing is written.\n"
    "A missing or empty list blocks nothing. Entries already in the book are\n"
    "left as they are (hide --match hides them).\n"
    "\n"
    "  add TEXT...     add the texts; one already listed is said so\n"
    "  remove TEXT...  remove the texts; when any is not listed, nothing is\n"
    "                  changed and the exit status is 1\n"
    "  list            write the texts, one a line\n"
    "\n"
    "A text is kept folded to ASCII, a run of blanks as one, as entries hold what\n"
    "visitors type (\"Zo\u00eb\" is kept as \"Zoe\"), and the tool says so when that\n"
    "differs from what was given; one that keeps nothing is refused. \"--\" lets\n"
    "a text start with \"-\".\n"
    "The file is created readable and writable by its owner only, owned like\n"
    "the table (so only the table's owner or root may change it), and never\n"
    "written through a link; a list that is a link, has more than one link or\n"
    "is another account's is neither read nor written. One change at a time\n"
    "holds the lock file beside it (.BLK.lock); the lock ends with the change,\n"
    "however it ends.\n"};
