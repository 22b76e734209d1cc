// The record page ("Read"): one entry, its page number, and the buttons that
// move to the first, previous, chosen, next and last entry.
#pragma once

#include <cstdint>
#include <string_view>

struct Table;

// The entry itself, from the table's record buffer; also used by the search
// result page.
void WriteRecordBlock(const Table& table);
// The whole page; a deleted entry's page shows the navigation row only.
void WriteRecordPage(std::string_view status, const Table& table);
