#include "admin/command_table.h"

#include <array>

#include "admin/command_entries.h"

namespace {

// Each command's entry stands beside its code, its help with it. Copied
// here from entries that are constant-initialized, so before any use.
const std::array<AdminCommand, 17> Commands{{
    ListCommandEntry,
    ShowCommandEntry,
    HideCommandEntry,
    RestoreCommandEntry,
    BlockCommandEntry,
    HeldCommandEntry,
    ApproveCommandEntry,
    RejectCommandEntry,
    NotifyCommandEntry,
    ExportCommandEntry,
    CheckCommandEntry,
    RepairCommandEntry,
    BackupCommandEntry,
    JournalCommandEntry,
    UndoCommandEntry,
    LogCommandEntry,
    StatsCommandEntry,
}};

}  // namespace

std::span<const AdminCommand> AdminCommands() {
    return Commands;
}

const AdminCommand* FindAdminCommand(std::string_view verb) {
    for (const AdminCommand& command : Commands) {
        // Case counts and a shortened verb does not match: "List" or "lis" ends in nullptr.
        if (command.verb == verb)
            return &command;
    }
    return nullptr;
}
