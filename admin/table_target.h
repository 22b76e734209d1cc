// The TABLE a command is pointed at. The tool never creates a table and
// never writes through a link or into a file that is not a guestbook
// table: every such TABLE is refused before anything is opened for writing,
// with a message on standard error that says what to do instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_handle.h"

enum class TableAccess : std::uint8_t {
    Read,       // list, show, export, check, log, stats
    ReadWrite,  // hide, restore, repair
};

// An existing regular file, not a link, that this account may open as
// access asks. Returns ExitDone, or ExitCouldNot after the message (for a
// file this account may not open: which account owns it and how to run the
// tool as that account).
int CheckTableTarget(std::string_view tablePath, TableAccess access);

// TABLE opened once as access asks, without following a link and without
// waiting on a FIFO or device, and refused unless the descriptor is a
// regular file with one link. ExitDone with file open; ExitCouldNot after
// the message.
int OpenTargetFile(std::string_view tablePath, TableAccess access, FileHandle& file);

// TABLE opened once, without following a link and without waiting on a
// FIFO or device, as access asks; the descriptor must be a regular file
// with one link holding a table the guestbook itself would open (dBASE III
// with the guestbook's fields). The slots are then set up for the files
// beside TABLE and the store works on GuestSlot from that same descriptor,
// read-only for TableAccess::Read. ExitDone with the table open;
// ExitCouldNot after the message, with nothing written.
int OpenTargetTable(std::string_view tablePath, TableAccess access);

// The slots set up for TABLE without opening it: the error log and the
// block list beside it can then be named (BuildSiblingPath). False after a
// message when the path is longer than the slots hold.
bool PrepareTableSlots(std::string_view tablePath);
