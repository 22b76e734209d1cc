// Every counted entry for another program: CSV or JSON.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

ToolResult ExportCommand(const AdminInvocation& invocation);
extern const AdminCommand ExportCommandEntry;
