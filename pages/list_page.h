// The list page: a window of entries, one row each, and the buttons that move
// the window.
#pragma once

#include <cstdint>

// The record numbers a list page shows, both ends inclusive.
struct ListWindowRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The size of a list window: records 1 to 9 first, then n to n + 9; Back
// moves a window's start back by as much.
inline constexpr std::uint32_t ListStep = 9;

// Needs the table open and window within it; reads the window's records
// itself. The caller closes the table afterwards.
void WriteListPage(std::uint16_t slot, ListWindowRange window);
