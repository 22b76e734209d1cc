// Changing the block list's texts (store/block_list.h), as block add and
// block remove do and as undo does to undo them: one change at a time under
// the list's lock, written whole or not at all.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"
#include "admin/block_list_files.h"

// The block list beside TABLE, which must be a guestbook table: the list
// belongs beside one. files gets its path and the table's status.
ToolResult LocateBlockList(const AdminInvocation& invocation, BlockFiles& files);

// Adds texts to the list ("add") or takes them out ("remove"), as given
// (already as entries hold them), saying what was done; changed: the texts
// added or removed, once the list is written; table: the status of the
// table beside which the list lies. Not journalled: the caller says what
// the change was.
ToolResult ChangeBlockTexts(const AdminInvocation& invocation, std::string_view action,
                            const std::vector<std::string>& texts,
                            std::vector<std::string>& changed, struct stat& table);
