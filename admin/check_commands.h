// The commands that look after the table file itself: check it, repair
// what a crash or a cut copy leaves, read the error log, count the book.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

ToolResult CheckCommand(const AdminInvocation& invocation);
extern const AdminCommand CheckCommandEntry;
ToolResult RepairCommand(const AdminInvocation& invocation);
extern const AdminCommand RepairCommandEntry;
ToolResult LogCommand(const AdminInvocation& invocation);
extern const AdminCommand LogCommandEntry;
ToolResult StatsCommand(const AdminInvocation& invocation);
extern const AdminCommand StatsCommandEntry;
