// The search result page: the record found, and buttons to continue the same
// search backwards or forwards.
#pragma once

#include <cstdint>

// Reads LocateRequest and the slot's currentRecord (the record found).
void WriteLocateResultPage(std::uint16_t slot);
