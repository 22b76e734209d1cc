// What the tool's changes of entries write to the journal (admin/journal.h),
// and how such a change is undone: the entry's flag, password and place in
// the held list as they were before the change, and the entry's mark as the
// change left it, so that an undo can tell whether anything changed the
// entry since.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "admin/admin_command.h"
#include "admin/journal.h"
#include "store/table_layout.h"

struct Table;

// What the journal keeps of entry, of the table, as a change left it: its mark
// (store/entry_mark.h), which any edit changes, and its flag, which the mark leaves out. An undo
// goes ahead only while both are what the journal says. Empty when the marks' key cannot be read.
std::string JournalMark(const Table& table, const GuestEntry& entry);

// One command's changes of entries in one table, each journalled as it is
// made.
class EntryJournal {
  public:
    EntryJournal(const AdminInvocation& invocation, std::string_view action);

    // Notes entry, read under its lock, as it is before the change; held:
    // the held list names it.
    void Before(const GuestEntry& entry, bool held);
    // Appends the line of the change just written from entry to record n.
    // Why not when it could not be: the change is made all the same.
    ToolResult Changed(const Table& table, const GuestEntry& entry, std::uint32_t n);

  private:
    const AdminInvocation& invocation_;
    std::string action_;
    char flag_ = ' ';
    std::string password_;
    bool held_ = false;
};

// The journal beside the invocation's TABLE, for an open table.
std::string JournalPath(const AdminInvocation& invocation);

// The lines of the journal beside the invocation's TABLE, open as table;
// status gets the table's status, whose owner the journal has.
ToolResult ReadTableJournal(const AdminInvocation& invocation, const Table& table,
                            std::vector<JournalLine>& lines, struct stat& status);

// Appends a line that names no entry (a block text, a repair) for the
// invocation's actor; table: the status of the table, whose owner the
// journal gets. Why not when it could not be.
ToolResult JournalChange(const AdminInvocation& invocation, const struct stat& table,
                         std::string_view action, std::string_view subject,
                         std::vector<JournalValue> undo = {});
