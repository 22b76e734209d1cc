// The block list beside the table (store/block_list.h): the texts an entry
// may not hold.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"

ToolResult BlockCommand(const AdminInvocation& invocation);
extern const AdminCommand BlockCommandEntry;

// Adds texts to the list ("add") or takes them out ("remove"), as given
// (already as entries hold them), saying what was done; changed: the texts
// added or removed, once the list is written; table: the status of the
// table beside which the list lies. Not journalled: the caller says what
// the change was.
ToolResult ChangeBlockTexts(const AdminInvocation& invocation, std::string_view action,
                            const std::vector<std::string>& texts,
                            std::vector<std::string>& changed, struct stat& table);
