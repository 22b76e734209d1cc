// The search result page: the record found, and buttons to continue the same
// search backwards or forwards.
#pragma once

#include <cstdint>
#include <string_view>

struct Table;

// The search as it was asked, which Back and Next post again.
struct LocateSearch {
    std::uint16_t fieldNumber = 0;
    std::string_view searchValue;  // as validated: lowered for match mode 0
    std::uint16_t matchMode = 0;
};

// The record found is the table's currentRecord, its values in the table's
// record buffer.
void WriteLocateResultPage(std::string_view status, const Table& table, const LocateSearch& search);
