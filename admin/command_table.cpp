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

constexpr std::array Commands{
    AdminCommand{"list", ListCommand, ListSynopsis, ListSummary, ListHelp},
    AdminCommand{"show", ShowCommand, ShowSynopsis, ShowSummary, ShowHelp},
    AdminCommand{"hide", HideCommand, HideSynopsis, HideSummary, HideHelp},
    AdminCommand{"restore", RestoreCommand, RestoreSynopsis, RestoreSummary, RestoreHelp},
    AdminCommand{"block", BlockCommand, BlockSynopsis, BlockSummary, BlockHelp},
    AdminCommand{"held", HeldCommand, HeldSynopsis, HeldSummary, HeldHelp},
    AdminCommand{"approve", ApproveCommand, ApproveSynopsis, ApproveSummary, ApproveHelp},
    AdminCommand{"reject", RejectCommand, RejectSynopsis, RejectSummary, RejectHelp},
    AdminCommand{"notify", NotifyCommand, NotifySynopsis, NotifySummary, NotifyHelp},
    AdminCommand{"export", ExportCommand, ExportSynopsis, ExportSummary, ExportHelp},
    AdminCommand{"check", CheckCommand, CheckSynopsis, CheckSummary, CheckHelp},
    AdminCommand{"repair", RepairCommand, RepairSynopsis, RepairSummary, RepairHelp},
    AdminCommand{"backup", BackupCommand, BackupSynopsis, BackupSummary, BackupHelp},
    AdminCommand{"journal", JournalCommand, JournalSynopsis, JournalSummary, JournalHelp},
    AdminCommand{"undo", UndoCommand, UndoSynopsis, UndoSummary, UndoHelp},
    AdminCommand{"log", LogCommand, LogSynopsis, LogSummary, LogHelp},
    AdminCommand{"stats", StatsCommand, StatsSynopsis, StatsSummary, StatsHelp},
};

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
