/*
 * Returns the C runtime's live environment pointer itself, copying nothing.
 */
#include "platform/process_environment.h"

#ifdef _WIN32
#include <stdlib.h>

const char* const* ProcessEnvironment() {
    return _environ;
}

#else
#include <unistd.h>

const char* const* ProcessEnvironment() {
    return environ;
}

#endif
