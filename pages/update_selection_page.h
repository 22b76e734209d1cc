// The update selection page: asks for the number of the entry to edit and
// posts it with FUNCTION "UPDATE".
#pragma once

#include <string_view>

// The whole page; the status line shows status.
void WriteUpdateSelectionPage(std::string_view status);
