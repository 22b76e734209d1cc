// The moderation page's changes are the operator's tool's own commands,
// run on the same table with the same checks, locks and journal: each runs
// in a child process of the page, so that what it writes to its standard
// output and error becomes the page's message and a command that fails
// leaves the page to say so.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"

struct ToolOutcome {
    int status = ExitCouldNot;
    std::string said;  // what the command wrote, its output and its messages
};

// Runs the tool's command words[0] with the words after it on the table at
// tablePath, for actor.
ToolOutcome RunToolCommand(std::string_view tablePath, const std::vector<std::string>& words,
                           ToolActor actor);
