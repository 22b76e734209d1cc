// Reading the book: list the entries, show one.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

ToolResult ListCommand(const AdminInvocation& invocation);
extern const AdminCommand ListCommandEntry;
ToolResult ShowCommand(const AdminInvocation& invocation);
extern const AdminCommand ShowCommandEntry;
