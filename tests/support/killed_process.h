// Runs marrowby-admin as RunAdmin does, but stops it at the start of its
// nth system call after it was started and kills it there with SIGKILL, as
// a power cut or the OOM killer would end it at that step. Counting every
// system call and killing at each in turn stops the tool at every step it
// takes, with no hook in the tool itself.
//
//     for (int call = 1; RunAdminKilledAtCall(words, call); ++call) { ... }
#pragma once

#include <string>
#include <vector>

// True when the tool was killed at its nth call, false when it ended
// before it made that many.
bool RunAdminKilledAtCall(const std::vector<std::string>& words, int call);
