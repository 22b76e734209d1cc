// The update selection page: asks for the number of the entry to edit and
// posts it with FUNCTION "UPDATE".
#pragma once

// The whole page; the status line shows StatusText as the caller left it.
void WriteUpdateSelectionPage();
