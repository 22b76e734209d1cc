#include "admin/command_table.h"

#include <array>

#include "admin/check_commands.h"
#include "admin/list_commands.h"

namespace {

constexpr std::array Commands{
    AdminCommand{"list", ListCommand, ListSynopsis, ListSummary, ListHelp},
    AdminCommand{"show", ShowCommand, ShowSynopsis, ShowSummary, ShowHelp},
    AdminCommand{"check", CheckCommand, CheckSynopsis, CheckSummary, CheckHelp},
    AdminCommand{"repair", RepairCommand, RepairSynopsis, RepairSummary, RepairHelp},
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
