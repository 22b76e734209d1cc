// The Help page: a fixed summary of the guestbook's commands. It also ends a
// run that had no readable request.
#pragma once

// Sets the status to "Ready" and writes the whole page.
void WriteHelpPage();
