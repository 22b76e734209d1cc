// Every counted entry for another program: CSV or JSON.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int ExportCommand(const AdminInvocation& invocation);
extern const AdminCommand ExportCommandEntry;
