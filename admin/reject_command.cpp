// reject: hides held entries for good.
#include "admin/command_entries.h"
#include "admin/held_decision.h"
#include "store/entry_state.h"

namespace {

// Reads no arguments itself: it gives DecideHeldEntries the command's name, the Reject action and
// the word for the outcome, and returns that result unchanged.
ToolResult RejectCommand(const AdminInvocation& invocation) {
    return DecideHeldEntries(invocation, "reject", Reject, "rejected");
}

}  // namespace

// The help text promises all or nothing across the numbers given, which DecideHeldEntries has to
// keep; change the two together.
const AdminCommand RejectCommandEntry{
    "reject", RejectCommand, "reject N[@MARK]...", "hide held entries for good",
    "Hides the held entries numbered N as hide does (marked deleted, password\n"
    "cleared, so that no password reinstates them from the web) and takes them\n"
    "out of the held list. Each entry rejected is written to standard output,\n"
    "then how many. When any N is not held, or any N@MARK names a version that\n"
    "has been edited since held showed it, nothing is changed and the exit\n"
    "status is 1.\n"};
