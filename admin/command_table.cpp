#include "admin/command_table.h"

#include <array>

#include "admin/backup_command.h"
#include "admin/block_commands.h"
#include "admin/check_commands.h"
#include "admin/export_command.h"
#include "admin/held_commands.h"
#include "admin/journal_commands.h"
#include "admin/list_commands.h"
#include "admin/moderation_commands.h"
#include "admin/notify_command.h"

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
    AdminCommand{"notify", NotifyCommand, NotifySynopsis, NotifySummary, NotifyHelp},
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
        if (command.verb == verb)
            return &command;
    }
    return nullptr;
}
