// The Help page: a fixed summary of the guestbook's commands. It also ends a
// run that had no readable request.
#pragma once

// The whole page, with the status "Ready".
void WriteHelpPage();
