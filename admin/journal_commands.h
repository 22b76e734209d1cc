// The journal of the operator's changes (admin/journal.h): read it, and undo
// a change it holds.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

ToolResult JournalCommand(const AdminInvocation& invocation);
extern const AdminCommand JournalCommandEntry;
ToolResult UndoCommand(const AdminInvocation& invocation);
extern const AdminCommand UndoCommandEntry;
