// Every command of the operator's tool, each defined in a file of its own
// beside its code (admin/list_command.cpp defines ListCommandEntry, and so
// on), with its help; admin/command_table.cpp puts them in the order --help
// lists them. A new command is a new file defining its entry, a line here
// and its place in the table.
#pragma once

#include "admin/admin_command.h"

extern const AdminCommand ListCommandEntry;
extern const AdminCommand ShowCommandEntry;
extern const AdminCommand HideCommandEntry;
extern const AdminCommand RestoreCommandEntry;
extern const AdminCommand BlockCommandEntry;
extern const AdminCommand HeldCommandEntry;
extern const AdminCommand ApproveCommandEntry;
extern const AdminCommand RejectCommandEntry;
extern const AdminCommand NotifyCommandEntry;
extern const AdminCommand ExportCommandEntry;
extern const AdminCommand CheckCommandEntry;
extern const AdminCommand RepairCommandEntry;
extern const AdminCommand BackupCommandEntry;
extern const AdminCommand JournalCommandEntry;
extern const AdminCommand UndoCommandEntry;
extern const AdminCommand LogCommandEntry;
extern const AdminCommand StatsCommandEntry;
