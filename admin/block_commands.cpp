/*
 * Runs the block command, which adds texts to, removes texts from or prints the block list kept
 * beside a guestbook table. BlockCommand checks the action and the texts before the table is
 * opened, then either prints the list or goes through ChangeBlockTexts. Adding and removing share
 * ChangeTexts, which checks the account, takes the lock, reads the list, lets a lambda edit the
 * texts in memory and commits the result. LocateBlockList must come first, since it fills the
 * BlockFiles that these steps work from. The texts really changed travel back to BlockCommand,
 * which journals them one by one.
 */
#include "admin/block_commands.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/block_list_files.h"
#include "admin/entry_journal.h"
#include "admin/path_reach.h"
#include "admin/printable_text.h"
#include "admin/record_output.h"
#include "admin/table_target.h"
#include "store/block_list.h"
#include "store/entry_match.h"
#include "store/record_access.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

// Both sides go through MatchText, so two spellings that it folds to the same form count as one
// text for adding, removing and finding duplicates.
bool SameText(std::string_view left, std::string_view right) {
    return MatchText(left) == MatchText(right);
}

// Used in both directions: to ask whether a given text is in the list, and whether a listed text
// is among those given.
bool Listed(const std::vector<std::string>& texts, std::string_view text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& listed) { return SameText(listed, text); });
}

// The table must be a guestbook table: the list belongs beside one.
ToolResult LocateBlockList(const AdminInvocation& invocation, BlockFiles& files) {
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    ::fstat(table.handle.Descriptor(), &files.table);
    // The status is taken from the open descriptor before this close, so the owner recorded is
    // that of the very file OpenTargetTable accepted, not of whatever the path may name later.
    CloseTable(table);
    files.path = table.files.Path(beside::BlockList).data();
    return ToolResult::Done();
}

// The texts given, as entries would hold them had visitors typed them
// (store/entry_match.h): a text must be one line and keep something. What
// differs from what was given, beyond trailing blanks, is said.
ToolResult ReadGivenTexts(const std::vector<std::string_view>& words,
                          std::vector<std::string>& given) {
    if (words.size() < 2) {
        return ToolResult::UsageError("block",
                                      "give at least one TEXT after " + std::string(words[0]));
    }
    // Starts at 1 because words[0] is the action itself: for "add foo bar" the texts are words 1
    // and 2.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string_view text = WithoutTrailingBlanks(words[i]);
        // The list file separates texts by line ends, so a text with one inside would come back as
        // two texts at the next read.
        if (text.find_first_of("\r\n") != std::string_view::npos) {
            return ToolResult::UsageError("block", "a text is one line: " + Quoted(text));
        }
        std::string kept = ComparedText(text);
        // Two cases end here: a text that is empty or only spaces, and one whose characters
        // ComparedText all drops. Each gets its own message, and neither may reach the list.
        if (kept.empty()) {
            return ToolResult::UsageError("block",
                                          text.find_first_not_of(' ') == std::string_view::npos
                                              ? "a blank text would block every entry"
                                              : Quoted(text) +
                                                    " holds nothing an entry can hold (entries are "
                                                    "kept in ASCII)");
        }
        if (kept != text)
            WriteNote(Quoted(text) + " is taken as " + Quoted(kept) +
                      std::string(ComparedTextNote));
        given.push_back(std::move(kept));
    }
    return ToolResult::Done();
}

// The guestbook reads the list as the table's owner, and the list is its
// writer's alone (0600): written by any other account but root, which
// hands it to the table's owner, it would block nothing.
ToolResult MayWriteList(const BlockFiles& files) {
    const uid_t me = ::geteuid();
    if (me == 0 || me == files.table.st_uid)
        return ToolResult::Done();
    const std::string name = AccountName(files.table.st_uid);
    return ToolResult::CouldNot(
        "the block list must belong to the table's owner, " + name +
        ", or the guestbook cannot read it; nothing was changed. Run the tool as "
        "that account: runuser -u " +
        name + " -- marrowby-admin ...");
}

// Runs one change of the list: edit gets the list as it stands and changes
// it in place, done to have it written, or failing to leave the list as it
// is; done without a write when it asks for none.
template <typename Edit>
ToolResult ChangeTexts(const BlockFiles& files, Edit edit) {
    // Checked before the lock is asked for, so an account that may not write the list does not
    // leave a lock file of its own beside the table.
    if (ToolResult allowed = MayWriteList(files); !allowed)
        return allowed;
    // The lock lasts as long as this local, so it spans the read, the edit and the commit. If the
    // list were read before the lock was held, two changes could start from the same texts and the
    // later commit would drop what the earlier one added.
    BlockListChange change(files);
    if (!change.Begun())
        return change.Begun();
    std::vector<std::string> texts;
    bool exists = false;
    if (ToolResult read = ReadListedTexts(files, texts, exists); !read)
        return read;
    // Writing is the default; an edit clears this only when the file may stay as it is, and then
    // the list's file is not replaced at all.
    bool write = true;
    if (ToolResult edited = edit(texts, exists, write); !edited)
        return edited;
    if (!write)
        return ToolResult::Done();
    return change.Commit(texts);
}

// What a change did, once the list is written: each text on a line, then
// how many, and where the list is.
ToolResult SayChanged(ToolResult status, const BlockFiles& files,
                      const std::vector<std::string>& changed, std::string_view done,
                      std::size_t listed) {
    // A failed change passes straight through, so no count is printed for a list that was not
    // changed.
    if (!status)
        return status;
    std::string out;
    for (const std::string& text : changed) {
        out += done;
        out += ' ';
        AppendPrintable(out, Quoted(text));
        out += '\n';
    }
    // One change reads "1 text added", while none or several read "0 texts added" or "3 texts
    // added"; the zero case arises when all the given texts were listed already.
    out += std::to_string(changed.size()) + (changed.size() == 1 ? " text " : " texts ") +
           std::string(done) + "; the block list " + Printable(Quoted(files.path)) + " holds " +
           std::to_string(listed) + "\n";
    return WrittenToStandardOutput(out);
}

ToolResult AddTexts(const BlockFiles& files, const std::vector<std::string>& given,
                    std::vector<std::string>& added) {
    // Captured by reference because the vector of texts lives inside ChangeTexts and is gone by
    // the time SayChanged needs its size.
    std::size_t listed = 0;
    ToolResult status =
        ChangeTexts(files, [&](std::vector<std::string>& texts, bool exists, bool& write) {
            for (const std::string& text : given) {
                // The search covers texts pushed earlier in this same loop, so "add foo foo" adds
                // foo once and notes the second as already listed.
                if (Listed(texts, text)) {
                    WriteNote(Quoted(text) + " is already listed");
                    continue;
                }
                texts.push_back(text);
                added.push_back(text);
            }
            listed = texts.size();
            write = !added.empty() || !exists;
            return ToolResult::Done();
        });
    if (!status)
        added.clear();  // the list is as it was
    return SayChanged(std::move(status), files, added, "added", listed);
}

ToolResult RemoveTexts(const BlockFiles& files, const std::vector<std::string>& given,
                       std::vector<std::string>& removed) {
    std::size_t listed = 0;
    ToolResult status = ChangeTexts(files, [&](std::vector<std::string>& texts, bool, bool&) {
        // All the given texts are checked before any is taken out, so one missing text refuses the
        // whole removal and each missing text is passed to the result, not just the first.
        ToolResult allListed;
        for (const std::string& text : given) {
            if (!Listed(texts, text))
                allListed.Then(
                    ToolResult::CouldNot(Quoted(text) + " is not listed; nothing was changed"));
        }
        if (!allListed)
            return allListed;
        // Collects the list's own spelling rather than the one given, so the report and the
        // journal hold what was really in the file. This must run before the erase below, which
        // destroys those strings.
        for (const std::string& text : texts)
            if (Listed(given, text))
                removed.push_back(text);
        std::erase_if(texts, [&](const std::string& text) { return Listed(given, text); });
        listed = texts.size();
        return ToolResult::Done();
    });
    if (!status)
        removed.clear();  // the list is as it was
    return SayChanged(std::move(status), files, removed, "removed", listed);
}

// Takes no lock: a change writes the new list under another name and renames it into place, so a
// half-written list is not seen here.
ToolResult ListTexts(const BlockFiles& files) {
    std::vector<std::string> texts;
    bool exists = false;
    if (ToolResult read = ReadListedTexts(files, texts, exists); !read)
        return read;
    // Said as a note apart from the output, which stays empty, so that the output holds nothing
    // but texts.
    if (texts.empty())
        WriteNote("the block list is empty: nothing is blocked");
    std::string out;
    for (const std::string& text : texts) {
        AppendPrintable(out, text);
        out += '\n';
    }
    return WrittenToStandardOutput(out);
}

}  // namespace

ToolResult ChangeBlockTexts(const AdminInvocation& invocation, std::string_view action,
                            const std::vector<std::string>& texts,
                            std::vector<std::string>& changed, struct stat& table) {
    BlockFiles files;
    if (ToolResult located = LocateBlockList(invocation, files); !located)
        return located;
    // Set before the change is tried, so the caller has the table's status for its journal entries
    // whatever the change returns.
    table = files.table;
    // Anything but "add" removes, so callers must have checked the action beforehand, as
    // BlockCommand does.
    return action == "add" ? AddTexts(files, texts, changed) : RemoveTexts(files, texts, changed);
}

ToolResult BlockCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult parsed_ = ParseArguments("block", invocation.arguments, {}, parsed); !parsed_)
        return parsed_;
    if (parsed.words.empty())
        return ToolResult::UsageError("block", "give add, remove or list");
    const std::string_view action = parsed.words[0];
    std::vector<std::string> given;
    // The first pass over the action only checks arguments; a usage error therefore returns before
    // the table is opened or a lock is taken.
    if (action == "list") {
        if (parsed.words.size() != 1)
            return ToolResult::UsageError("block", "list takes no TEXT");
    } else if (action == "add" || action == "remove") {
        if (ToolResult read = ReadGivenTexts(parsed.words, given); !read)
            return read;
    } else {
        return ToolResult::UsageError("block", "give add, remove or list, not " + Quoted(action));
    }
    if (action == "list") {
        BlockFiles files;
        if (ToolResult located = LocateBlockList(invocation, files); !located)
            return located;
        return ListTexts(files);
    }
    std::vector<std::string> changed;
    struct stat table {};
    ToolResult result = ChangeBlockTexts(invocation, action, given, changed, table);
    // When the change fails, changed is empty and nothing is journalled. When the list was written
    // but the report could not be printed, changed is still filled, so the change is journalled
    // all the same. Then joins each journal result to the outcome of the change.
    for (const std::string& text : changed)
        result.Then(
            JournalChange(invocation, table, action == "add" ? "block-add" : "block-remove", text));
    return result;
}

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files link to this one. The help text states rules that the list's
// file handling enforces, such as the lock's name and the file's mode, so the two must change
// together.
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
