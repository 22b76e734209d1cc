// FUNCTION "NEW": signing the guestbook.
#pragma once

#include <cstdint>

// Captures and checks the posted entry form, stamps the date and time,
// appends the entry and shows it on the record page. Returns 1 when a page
// was written (record page, entry form again, or the welcome page for a form
// missing a field), 0 with the message in StatusText otherwise.
//
// In a set-up run (NoRequestRun 1) it only opens the table, creating it when
// missing, and closes it again; it writes nothing and returns 0.
std::uint16_t NewEntryCommand(std::uint16_t slot);
