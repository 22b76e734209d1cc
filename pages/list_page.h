// The list page: a window of entries, one row each, and the buttons that move
// the window.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "store/table_layout.h"

// The record numbers a list page shows, both ends inclusive.
struct ListWindowRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The size of a list window: records 1 to 9 first, then n to n + 9; Back
// moves a window's start back by as much.
inline constexpr std::uint32_t ListStep = 9;

// One row of the list: an entry and its record number.
struct ListRow {
    std::uint32_t number = 0;
    GuestEntry entry;
};

// The rows a list page shows, as the list command read them: the window's
// records from its first, up to its last or to the first that could not be
// read (which ends the rows quietly: the status line has already gone out
// as "Ready"), and the records the table counted after the last read.
struct ListRows {
    ListWindowRange window;
    std::array<ListRow, ListStep + 1> rows{};
    std::size_t count = 0;
    std::uint32_t recordCount = 0;

    std::span<const ListRow> Shown() const { return {rows.data(), count}; }
    // The record after the last row shown, which Next posts.
    std::uint32_t Next() const { return window.first + static_cast<std::uint32_t>(count); }
};

void WriteListPage(const ListRows& rows);
