/*
 * Fills a CgiEnvironment through getenv, one lookup per listed name.
 */
#include "request/cgi_environment.h"

#include <cstdlib>

std::string_view ReadEnvValue(const char* name) {
    const char* value = std::getenv(name);
    // A string_view built from null is undefined behaviour.
    return value != nullptr ? std::string_view(value) : std::string_view();
}

CgiEnvironment ReadCgiEnvironment() {
    CgiEnvironment environment;
    // The name table must keep the enum's order, since i indexes both.
    for (std::size_t i = 0; i < CgiVariableCount; ++i)
        environment.values[i] = ReadEnvValue(CgiVariableNames[i]);
    return environment;
}
