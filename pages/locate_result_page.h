// The search result page: the record found, and buttons to continue the same
// search backwards or forwards.
#pragma once

#include <cstdint>
#include <string_view>

#include "pages/entry_view.h"

// The search as it was asked, which Back and Next post again.
struct LocateSearch {
    std::uint16_t fieldNumber = 0;
    std::string_view searchValue;  // as validated: lowered for match mode 0
    std::uint16_t matchMode = 0;
};

// The record found, at view.number.
void WriteLocateResultPage(std::string_view status, const EntryView& view,
                           const LocateSearch& search);
