// Browsing the guestbook: the list of entries a window at a time, and the
// entries one at a time.
#pragma once

#include <cstdint>

#include "guestbook/run.h"
#include "pages/list_page.h"

// 1 with the table open and window moved within it: a window that starts
// outside the table becomes the first one, and one that runs past its end
// ends at the last record. 0 with the table closed and the reason in
// the run's status.
std::uint16_t OpenTableForList(Run& run, ListWindowRange& window);
// 1 with record n (wrapped into the table) read into entry, the table's
// currentRecord set to it and the table closed; 0 with the table closed and
// the reason in the run's status.
std::uint16_t OpenTableForRead(Run& run, std::uint32_t n, GuestEntry& entry);

// Each writes a whole page, the one asked for or the error page, and
// returns 1.
std::uint16_t ListCommand(Run& run);
std::uint16_t ListNextCommand(Run& run);
std::uint16_t ListBackCommand(Run& run);
std::uint16_t ReadCommand(Run& run);
std::uint16_t ReadGotoCommand(Run& run);
