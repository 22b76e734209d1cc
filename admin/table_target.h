// The TABLE a command is pointed at. The tool never creates a table and
// never writes through a link or into a file that is not a guestbook
// table: every such TABLE is refused before anything is opened for writing,
// with a message on standard error that says what to do instead.
#pragma once

#include <cstdint>
#include <string_view>

enum class TableAccess : std::uint8_t {
    Read,       // list, show, export, check, log, stats
    ReadWrite,  // hide, restore, repair
};

// An existing regular file, not a link, that this account may open as
// access asks. Returns ExitDone, or ExitCouldNot after the message (for a
// file this account may not open: which account owns it and how to run the
// tool as that account).
int CheckTableTarget(std::string_view tablePath, TableAccess access);

// CheckTableTarget, then a table the guestbook itself would open (dBASE
// III with the guestbook's fields); then the slots are set up for the
// files beside TABLE and the table is opened on GuestSlot through the
// store, read-only for TableAccess::Read. ExitDone with the table open;
// ExitCouldNot after the message, with nothing opened for writing and
// nothing written.
int OpenTargetTable(std::string_view tablePath, TableAccess access);

// The slots set up for TABLE without opening it: the error log and the
// block list beside it can then be named (BuildSiblingPath). False after a
// message when the path is longer than the slots hold.
bool PrepareTableSlots(std::string_view tablePath);
