/*
 * Sets process-wide stream behaviour: descriptor modes or a signal disposition.
 */
#include "platform/standard_streams.h"

#include <csignal>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

void PrepareStandardStreams() {
    (void)::_setmode(0, _O_BINARY);
    (void)::_setmode(1, _O_BINARY);
    (void)::_setmode(2, _O_BINARY);
}

#else

void PrepareStandardStreams() {
    // Writes to a closed pipe then return EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
}

#endif
