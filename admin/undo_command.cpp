// undo: puts back what a change the journal holds did.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/block_texts.h"
#include "admin/command_entries.h"
#include "admin/entry_journal.h"
#include "admin/journal.h"
#include "admin/printable_text.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "store/entry_state.h"
#include "store/held_list.h"
#include "store/record_access.h"
#include "store/table.h"
#include "store/table_files.h"

namespace {

// The line undo K names, or without K the last change not yet undone.
const JournalLine* ChooseLine(const std::vector<JournalLine>& lines,
                              const std::map<std::size_t, std::size_t>& undone,
                              std::optional<std::uint32_t> k) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (k ? line->number == *k : line->action != "undo" && !undone.contains(line->number))
            return &*line;
    }
    return nullptr;
}

// Puts entry n back as the line says it was, when nothing has changed it
// since; otherwise why not.
ToolResult UndoEntryChange(const AdminInvocation& invocation, const JournalLine& line, Table& table,
                           std::string& said) {
    std::uint32_t n = 0;
    // A number the journal holds that is no entry number could not be undone.
    if (ToolResult number = ParseRecordNumber("undo", line.subject, n); !number)
        return ToolResult::Said(ExitCouldNot, number.Text());
    if (ToolResult counted = AllCounted(table, {n}); !counted)
        return counted;
    // Values the line lacks read as empty. An empty mark matches no entry, so such a line is
    // refused below as changed since; an empty password clears the field.
    const std::string mark(line.Undo("mark").value_or(""));
    const std::string password(line.Undo("password").value_or(""));
    const bool wasDeleted = line.Undo("flag").value_or("") == "deleted";
    const bool wasHeld = line.Undo("held").value_or("") == "yes";
    // An entry put back among the held ones takes the list's lock first and
    // keeps it until the list names it again, as a signing that holds its
    // entry does: no request meets it marked deleted and not listed, which
    // its visitor could reinstate.
    std::optional<HeldList> list;
    if (wasHeld) {
        list.emplace(HeldList::Open(TableFiles::OfTable(invocation.tablePath), HeldListUse::Change,
                                    std::chrono::steady_clock::now() + StoreLockWait));
        // Checked before the record is touched, so the message can rightly say that nothing was
        // changed.
        if (!list->Ready()) {
            return ToolResult::CouldNot("the held list could not be changed (" +
                                            std::string(list->Failure()) + "); nothing was changed",
                                        list->Result());
        }
    }
    // Carries the callback's refusal out of ChangeRecord. A store failure shows in done and is
    // tested first; this flag then tells an entry left alone from one put back.
    bool changedSince = false;
    RenewLockWait();
    GuestEntry entry;
    const StoreResult done = ChangeRecord(table, n, entry, [&](GuestEntry& read) {
        const std::string now = JournalMark(table, read);
        // The mark is taken from the entry ChangeRecord hands over, not from an earlier read. An
        // entry for which no mark can be made counts as changed.
        changedSince = now.empty() || now != mark;
        if (changedSince)
            return false;
        if (wasDeleted)
            MarkDeleted(read);
        else
            Reinstate(read);
        char* value = FieldValue(read, PasswordField);
        const std::size_t room = GuestFields[PasswordField].storedLength;
        // A journal password longer than the field is cut to storedLength. The terminator may then
        // land at index storedLength, so the value needs one byte more than the table stores.
        const std::size_t length = std::min(password.size(), room);
        std::memcpy(value, password.data(), length);
        value[length] = '\0';
        return true;
    });
    if (!done) {
        return ToolResult::CouldNot(
            "entry " + line.subject + " could not be changed: " + std::string(done.Failure()),
            done);
    }
    if (changedSince) {
        return ToolResult::CouldNot("entry " + line.subject + " has changed since line " +
                                    std::to_string(line.number) + "; nothing was changed");
    }
    // Held is asked before deleted because a held entry is marked deleted too.
    said = "entry " + line.subject + " is " +
           (wasHeld ? "held for approval again" : (wasDeleted ? "deleted again" : "live again")) +
           (password.empty() ? "" : ", with its password");
    // Without a list there is nothing more to do, and an entry the list already names is not added
    // twice. The record is already written by now, so a failing Add is reported as a change half
    // made.
    if (!list || list->Names(n) || static_cast<bool>(list->Add(n)))
        return ToolResult::Done();
    return ToolResult::CouldNot(
        "entry " + line.subject +
            " is marked deleted again but the held list could not be changed (" +
            std::string(list->Failure()) +
            "): approve or reject cannot decide it; restore or hide it instead",
        list->Result());
}

// Undoes a block list change by making the opposite one through ChangeBlockTexts: block-add
// becomes remove, and any other action becomes add, so the caller must pass only block list lines.
ToolResult UndoBlockChange(const AdminInvocation& invocation, const JournalLine& line,
                           std::string& said) {
    const bool added = line.action == "block-add";
    std::vector<std::string> changed;
    struct stat table {};
    // ChangeBlockTexts says on standard output what it did.
    ToolResult status =
        ChangeBlockTexts(invocation, added ? "remove" : "add", {line.subject}, changed, table);
    if (!status)
        return status;
    // Success with nothing changed means the list was already as the undo would leave it. Then
    // keeps what ChangeBlockTexts had to say and turns the status into a failure.
    if (changed.empty()) {
        return status.Then(ToolResult::CouldNot(Quoted(line.subject) +
                                                (added ? " is not listed" : " is listed") +
                                                " any more; nothing was changed"));
    }
    said = Quoted(line.subject) + (added ? " is off the block list again" : " is blocked again");
    return status;
}

// Arguments are settled before the table is opened; from then on each way out closes it. The
// journal is read, one line chosen and tested for refusal, the change reversed, and only then is
// the undo journaled and reported.
ToolResult UndoCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("undo", invocation.arguments, {}, parsed); !read)
        return read;
    if (parsed.words.size() > 1)
        return ToolResult::UsageError("undo", "give one line number K at most");
    std::optional<std::uint32_t> k;
    if (!parsed.words.empty()) {
        std::uint32_t number = 0;
        if (ToolResult read = ParseRecordNumber("undo", parsed.words[0], number); !read)
            return read;
        k = number;
    }
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::ReadWrite);
        !opened)
        return opened;
    std::vector<JournalLine> lines;
    struct stat status {};
    if (ToolResult read = ReadTableJournal(invocation, table, lines, status); !read) {
        CloseTable(table);
        return read;
    }
    // Keyed by the number of the line undone; it serves both the choice of a line and the refusal
    // of one already undone.
    const std::map<std::size_t, std::size_t> undone = UndoneLines(lines);
    const JournalLine* line = ChooseLine(lines, undone, k);
    std::string refusal;
    if (line == nullptr)
        refusal = k ? "the journal has no line " + std::to_string(*k) : "nothing to undo";
    else
        refusal = UndoRefusal(*line, undone);
    if (!refusal.empty()) {
        CloseTable(table);
        return ToolResult::CouldNot(refusal);
    }
    std::string said;
    // Whatever is not an entry change goes to UndoBlockChange, so this relies on UndoRefusal
    // having stopped undo and repair lines before.
    ToolResult result = IsEntryChange(line->action)
                            ? UndoEntryChange(invocation, *line, table, said)
                            : UndoBlockChange(invocation, *line, said);
    CloseTable(table);
    // A failed undo returns here, before JournalChange, and so leaves no undo line.
    if (!result)
        return result;
    result.Then(JournalChange(invocation, status, "undo", std::to_string(line->number),
                              {{"of", line->action}, {"subject", line->subject}}));
    return result.Then(WrittenToStandardOutput("undid line " + std::to_string(line->number) + " (" +
                                               Printable(DescribedChange(*line)) +
                                               "): " + Printable(said) + "\n"));
}

}  // namespace

// The one way into this code from elsewhere, as all above is in the unnamed namespace. The help
// text promises the refusals made in UndoRefusal and UndoEntryChange, so change them together.
const AdminCommand UndoCommandEntry{
    "undo", UndoCommand, "undo [K]", "undo the last change, or the journal's line K",
    "Undoes the change on the journal's line K (journal lists them), or without K\n"
    "the last change not yet undone, and journals the undo. An entry hidden,\n"
    "restored, approved or rejected is put back as it was, its password and its\n"
    "place among the held entries included: a hidden entry gets its password\n"
    "back, so its visitor can edit or delete it again. A block text added is\n"
    "removed again, one removed is added again. Refused (exit status 1, nothing\n"
    "changed) when the entry has changed since (a visitor's edit, another\n"
    "change), when the line was undone already or is an undo itself, and for a\n"
    "repair, whose copy holds the table as it was.\n"};
