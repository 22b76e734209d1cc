#include "admin/command_table.h"

#include <array>

#include "admin/list_commands.h"

namespace {

constexpr std::array Commands{
    AdminCommand{"list", ListCommand, ListSynopsis, ListSummary, ListHelp},
    AdminCommand{"show", ShowCommand, ShowSynopsis, ShowSummary, ShowHelp},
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
