// The record page ("Read"): one entry, its page number, and the buttons that
// move to the first, previous, chosen, next and last entry.
#pragma once

#include <cstdint>
#include <string_view>

// The entry itself, from the slot's record buffer; also used by the search
// result page.
void WriteRecordBlock(std::uint16_t slot);
// The whole page; a deleted entry's page shows the navigation row only.
void WriteRecordPage(std::string_view status, std::uint16_t slot);
