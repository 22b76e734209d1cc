// Moderating the book: hide entries, and make hidden or deleted ones live
// again.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int HideCommand(const AdminInvocation& invocation);
extern const AdminCommand HideCommandEntry;
int RestoreCommand(const AdminInvocation& invocation);
extern const AdminCommand RestoreCommandEntry;
