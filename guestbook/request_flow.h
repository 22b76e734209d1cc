// The fixed order every run of the guestbook follows: set up the table
// store, read the request, check that it is addressed to this guestbook,
// route it, and release the request's memory. Exactly one page is written.
#pragma once

#include "guestbook/run.h"

// programPath: argv[0], which locates the table file and the error log.
// run is the run's state, which outlives every file the run opens.
void RunRequest(Run& run, const char* programPath);

// What a run that ran out of memory answers: like a request that could not
// be read, the Help page. Replaces whatever part of a page was collected.
void AnswerOutOfMemory(Run& run);
