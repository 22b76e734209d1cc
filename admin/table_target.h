// The TABLE a command is pointed at. The tool never creates a table and
// never writes through a link or into a file that is not a guestbook
// table: every such TABLE is refused before anything is opened for writing,
// with a message that says what to do instead.
#pragma once

#include <cstdint>
#include <string_view>

#include "admin/tool_result.h"
#include "platform/file_handle.h"

struct Table;

enum class TableAccess : std::uint8_t {
    Read,       // list, show, export, check, log, stats
    ReadWrite,  // hide, restore, repair
};

// An existing regular file, not a link, that this account may open as
// access asks. Done, or why not (for a file this account may not open:
// which account owns it and how to run the tool as that account).
ToolResult CheckTableTarget(std::string_view tablePath, TableAccess access);

// TABLE opened once as access asks, without following a link and without
// waiting on a FIFO or device, and refused unless the descriptor is a
// regular file with one link. Done with file open, or why not.
ToolResult OpenTargetFile(std::string_view tablePath, TableAccess access, FileHandle& file);

// TABLE opened once, without following a link and without waiting on a
// FIFO or device, as access asks; the descriptor must be a regular file
// with one link holding a table the guestbook itself would open (dBASE III
// with the guestbook's fields). table is then set up for the files beside
// TABLE and the store works on it from that same descriptor,
// read-only for TableAccess::Read. Done with the table open, or why not,
// with nothing written.
ToolResult OpenTargetTable(Table& table, std::string_view tablePath, TableAccess access);

// table set up for TABLE without opening it: the error log and the block
// list beside it can then be named. Why not when the path is longer than a
// table holds.
ToolResult PrepareTable(Table& table, std::string_view tablePath);
