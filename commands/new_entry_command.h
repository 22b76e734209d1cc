// FUNCTION "NEW": signing the guestbook.
#pragma once

#include <cstdint>

#include "guestbook/run.h"

struct Table;

// Captures and checks the posted entry form, stamps the date and time,
// appends the entry and shows it on the record page. True when a page
// was written (record page, entry form again, or the welcome page for a form
// missing a field), false with the message in the run's status otherwise.
bool NewEntryCommand(Run& run);

// The set-up run's one step: the table opened, and so created when it is
// missing, then closed again. Writes nothing.
void SetUpTable(Run& run);
