// approve: makes held entries live.
#include "admin/command_entries.h"
#include "admin/held_decision.h"
#include "store/entry_state.h"

namespace {

// Hands the whole decision to DecideHeldEntries, giving it the verb, the state change Reinstate
// and the word for the outcome, and returns its result unchanged.
ToolResult ApproveCommand(const AdminInvocation& invocation) {
    return DecideHeldEntries(invocation, "approve", Reinstate, "approved");
}

}  // namespace

// The verb here and the one ApproveCommand passes on are separate literals; change both together,
// or messages name another command.
const AdminCommand ApproveCommandEntry{
    "approve", ApproveCommand, "approve N[@MARK]...", "make held entries live",
    "Makes the held entries numbered N live, shown on every page, and takes them\n"
    "out of the held list. Each entry approved is written to standard output,\n"
    "then how many. When any N is not held, or any N@MARK names a version that\n"
    "has been edited since held showed it, nothing is changed and the exit\n"
    "status is 1. A plain N approves the entry as it stands. Safe while\n"
    "visitors sign: each entry is changed under its record lock, and the list\n"
    "under its own.\n"};
