#include "store/file_security.h"

void ResetFileSecurity() {}

std::uint16_t BuildFileSecurity(std::uint16_t) { return 0; }

std::uint16_t GetProcessUserSid(std::uint16_t) { return 0; }

std::uint16_t BuildWellKnownSids(std::uint16_t) { return 0; }

void ReleaseFileSecurity() {}
