// A copy of the table taken while visitors sign.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

ToolResult BackupCommand(const AdminInvocation& invocation);
extern const AdminCommand BackupCommandEntry;
