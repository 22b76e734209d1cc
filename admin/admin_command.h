// One command of the operator's tool: its verb, what runs it, and the texts
// --help prints for it. Each command's entry stands beside its code
// (XCommandEntry in the command's own source), and admin/command_table.cpp
// lists them in the order --help shows, so the help cannot drift from what
// the tool answers to.
#pragma once

#include <span>
#include <string_view>

#include "admin/tool_result.h"

// Who runs a command, as the journal names them: the account running the
// tool, or the moderator signed in to the moderation page.
struct ToolActor {
    std::string_view who;
    std::string_view via;  // "tool" or "page"
};

struct AdminInvocation {
    std::string_view tablePath;
    std::span<const std::string_view> arguments;  // the words after COMMAND
    ToolActor actor{};
};

struct AdminCommand {
    std::string_view verb;
    ToolResult (*run)(const AdminInvocation&);
    std::string_view synopsis;  // the command's words, after TABLE
    std::string_view summary;   // one line for the command list
    std::string_view help;      // what COMMAND --help says after the synopsis
};
