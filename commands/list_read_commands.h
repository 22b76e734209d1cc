// Browsing the guestbook: the list of entries a window at a time, and the
// entries one at a time.
#pragma once

#include <cstdint>

#include "guestbook/run.h"
#include "pages/list_page.h"

// True with the table open and window moved within it: a window that starts
// outside the table becomes the first one, and one that runs past its end
// ends at the last record. False with the table closed and the reason in
// the run's status.
bool OpenTableForList(Run& run, ListWindowRange& window);
// True with record n (wrapped into the table) read into entry, the table's
// currentRecord set to it and the table closed; false with the table closed and
// the reason in the run's status.
bool OpenTableForRead(Run& run, std::uint32_t n, GuestEntry& entry);

// Each writes a whole page, the one asked for or the error page, and
// returns true.
bool ListCommand(Run& run);
bool ListNextCommand(Run& run);
bool ListBackCommand(Run& run);
bool ReadCommand(Run& run);
bool ReadGotoCommand(Run& run);
