// FUNCTION "DELETE": marking an entry deleted, or reinstating it.
#pragma once

#include <cstdint>

#include "guestbook/run.h"

// Toggles the deletion mark of the entry numbered by PAGE when PASSWORD is
// its password. Every outcome but a failed write is shown on the delete page,
// a failed write on the error page; always true.
bool DeleteCommand(Run& run);
