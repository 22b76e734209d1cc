// The delete page: asks for an entry's number and password and posts them
// with FUNCTION "DELETE", which marks the entry deleted or reinstates it. The
// boxes start empty every time; the page carries nothing of a previous try.
#pragma once

// The whole page; the status line shows StatusText as the caller left it
// ("Ready" from the menu, the outcome of the attempt from the command).
void WriteDeletePage();
