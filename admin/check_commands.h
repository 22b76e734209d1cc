// The commands that look after the table file itself: check it, repair
// what a crash or a cut copy leaves, read the error log, count the book.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int CheckCommand(const AdminInvocation& invocation);
extern const AdminCommand CheckCommandEntry;
int RepairCommand(const AdminInvocation& invocation);
extern const AdminCommand RepairCommandEntry;
int LogCommand(const AdminInvocation& invocation);
extern const AdminCommand LogCommandEntry;
int StatsCommand(const AdminInvocation& invocation);
extern const AdminCommand StatsCommandEntry;
