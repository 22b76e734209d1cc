// What approve and reject share: each entry given (N, or N@MARK for the
// version held showed) must be held, and as shown, before any is changed;
// each is then decided under its own record lock, journalled, and taken out
// of the held list.
#pragma once

#include <string_view>

#include "admin/admin_command.h"
#include "store/table_layout.h"

// Decides the held entries the invocation's words give with decide (the
// store's Reinstate or Reject); done names it in the count written last
// ("2 entries approved").
ToolResult DecideHeldEntries(const AdminInvocation& invocation, std::string_view verb,
                             void (*decide)(GuestEntry&), std::string_view done);
