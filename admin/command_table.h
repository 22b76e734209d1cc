// The tool's commands, in the order --help lists them.
#pragma once

#include <span>
#include <string_view>

#include "admin/admin_command.h"

std::span<const AdminCommand> AdminCommands();

// The row whose verb is verb, exactly; nullptr when there is none.
const AdminCommand* FindAdminCommand(std::string_view verb);
