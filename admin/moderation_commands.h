// Moderating the book: hide entries, and make hidden or deleted ones live
// again.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

ToolResult HideCommand(const AdminInvocation& invocation);
extern const AdminCommand HideCommandEntry;
ToolResult RestoreCommand(const AdminInvocation& invocation);
extern const AdminCommand RestoreCommandEntry;
