// Reading the book: list the entries, show one.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int ListCommand(const AdminInvocation& invocation);
extern const AdminCommand ListCommandEntry;
int ShowCommand(const AdminInvocation& invocation);
extern const AdminCommand ShowCommandEntry;
