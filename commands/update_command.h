// Editing an entry: FUNCTION "UPDATE" shows the chosen entry on the entry
// form, FUNCTION "MODIFY" checks its password and rewrites it in place.
#pragma once

#include <cstdint>

#include "guestbook/run.h"

// Reads the entry numbered by RECORD and shows it on the entry form in
// MODIFY mode, its password replaced by one blank. True when the form was
// written, false with the message in the run's status otherwise.
bool UpdateCommand(Run& run);

// Captures and checks the edited form like a new entry, compares the
// submitted password with the stored one, and rewrites the entry live with
// the date and time of the edit. True when a page was written, false with the
// message in the run's status otherwise.
bool ModifyCommand(Run& run);
