// The list page: a window of entries, one row each, and the buttons that move
// the window.
#pragma once

#include <cstdint>

// Needs the table open and ListWindow set by OpenTableForList; reads the
// window's records itself. The caller closes the table afterwards.
void WriteListPage(std::uint16_t slot);
