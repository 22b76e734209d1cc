/*
 * Builds the journal lines that let a change be undone and appends them to the journal beside the
 * table. An EntryJournal holds one entry's former state at a time: Before fills it and Changed
 * writes it out with the mark of the entry as it now stands, so the two must be called in pairs,
 * in that order, for the same entry. JournalChange takes its undo values from the caller instead.
 */
#include "admin/entry_journal.h"

#include <sys/stat.h>

#include <chrono>

#include "admin/record_output.h"
#include "platform/file_locks.h"
#include "store/entry_mark.h"
#include "store/file_access.h"
#include "store/table.h"
#include "store/table_files.h"

namespace {

struct stat TableStatus(const Table& table) {
    struct stat status {};
    ::fstat(table.handle.Descriptor(), &status);
    return status;
}

}  // namespace

std::string JournalMark(const Table& table, const GuestEntry& entry) {
    HashKey key{};
    // Without its key the line has no mark, and the failure is logged.
    if (StoreResult read =
            ReadEntryMarkKey(table, std::chrono::steady_clock::now() + StoreLockWait, key);
        !read) {
        LogFailure(read);
        return {};
    }
    return EntryMark(key, entry) + (entry.deletionFlag == DeletedRecordFlag ? "-deleted" : "-live");
}

std::string JournalPath(const AdminInvocation& invocation) {
    return TableFiles::OfTable(invocation.tablePath).Path(beside::Journal).data();
}

// The invocation is kept by reference and must outlive the journal; the action is copied.
EntryJournal::EntryJournal(const AdminInvocation& invocation, std::string_view action)
    : invocation_(invocation), action_(action) {}

void EntryJournal::Before(const GuestEntry& entry, bool held) {
    // Any flag but the deleted one is noted as live, so the journal's flag has just two values.
    flag_ = entry.deletionFlag == DeletedRecordFlag ? DeletedRecordFlag : LiveRecordFlag;
    password_ = StoredValue(entry, PasswordField);
    held_ = held;
}

ToolResult EntryJournal::Changed(const Table& table, const GuestEntry& entry, std::uint32_t n) {
    JournalLine line;
    line.who = invocation_.actor.who;
    line.via = invocation_.actor.via;
    line.action = action_;
    line.subject = std::to_string(n);
    // The flag, password and held values are from before the change, the mark from after it:
    // hiding a live entry gives flag live and, with a readable key, a mark ending in -deleted.
    line.undo = {{"flag", flag_ == DeletedRecordFlag ? "deleted" : "live"},
                 {"password", password_},
                 {"held", held_ ? "yes" : "no"},
                 {"mark", JournalMark(table, entry)}};
    return AppendJournalLine(JournalPath(invocation_), TableStatus(table), std::move(line));
}

ToolResult ReadTableJournal(const AdminInvocation& invocation, const Table& table,
                            std::vector<JournalLine>& lines, struct stat& status) {
    ::fstat(table.handle.Descriptor(), &status);
    return ReadJournal(JournalPath(invocation), status, lines);
}

ToolResult JournalChange(const AdminInvocation& invocation, const struct stat& table,
                         std::string_view action, std::string_view subject,
                         std::vector<JournalValue> undo) {
    JournalLine line;
    line.who = invocation.actor.who;
    line.via = invocation.actor.via;
    line.action = action;
    line.subject = subject;
    line.undo = std::move(undo);
    return AppendJournalLine(JournalPath(invocation), table, std::move(line));
}
