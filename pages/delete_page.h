// The delete page: asks for an entry's number and password and posts them
// with FUNCTION "DELETE", which marks the entry deleted or reinstates it. The
// boxes start empty every time; the page carries nothing of a previous try.
#pragma once

#include <string_view>

// The whole page; the status line shows status
// ("Ready" from the menu, the outcome of the attempt from the command).
void WriteDeletePage(std::string_view status);
