#include "admin/block_texts.h"

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/path_reach.h"
#include "admin/printable_text.h"
#include "admin/record_output.h"
#include "admin/table_target.h"
#include "store/entry_match.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

bool SameText(std::string_view left, std::string_view right) {
    return MatchText(left) == MatchText(right);
}

bool Listed(const std::vector<std::string>& texts, std::string_view text) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& listed) { return SameText(listed, text); });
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
    if (ToolResult allowed = MayWriteList(files); !allowed)
        return allowed;
    BlockListChange change(files);
    if (!change.Begun())
        return change.Begun();
    std::vector<std::string> texts;
    bool exists = false;
    if (ToolResult read = ReadListedTexts(files, texts, exists); !read)
        return read;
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
    if (!status)
        return status;
    std::string out;
    for (const std::string& text : changed) {
        out += done;
        out += ' ';
        AppendPrintable(out, Quoted(text));
        out += '\n';
    }
    out += std::to_string(changed.size()) + (changed.size() == 1 ? " text " : " texts ") +
           std::string(done) + "; the block list " + Printable(Quoted(files.path)) + " holds " +
           std::to_string(listed) + "\n";
    return WrittenToStandardOutput(out);
}

ToolResult AddTexts(const BlockFiles& files, const std::vector<std::string>& given,
                    std::vector<std::string>& added) {
    std::size_t listed = 0;
    ToolResult status =
        ChangeTexts(files, [&](std::vector<std::string>& texts, bool exists, bool& write) {
            for (const std::string& text : given) {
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
        ToolResult allListed;
        for (const std::string& text : given) {
            if (!Listed(texts, text))
                allListed.Then(
                    ToolResult::CouldNot(Quoted(text) + " is not listed; nothing was changed"));
        }
        if (!allListed)
            return allListed;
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

}  // namespace

// The table must be a guestbook table: the list belongs beside one.
ToolResult LocateBlockList(const AdminInvocation& invocation, BlockFiles& files) {
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    ::fstat(table.handle.Descriptor(), &files.table);
    CloseTable(table);
    files.path = table.files.Path(beside::BlockList).data();
    return ToolResult::Done();
}

ToolResult ChangeBlockTexts(const AdminInvocation& invocation, std::string_view action,
                            const std::vector<std::string>& texts,
                            std::vector<std::string>& changed, struct stat& table) {
    BlockFiles files;
    if (ToolResult located = LocateBlockList(invocation, files); !located)
        return located;
    table = files.table;
    return action == "add" ? AddTexts(files, texts, changed) : RemoveTexts(files, texts, changed);
}
