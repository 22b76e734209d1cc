// What a page is given of one entry: the entry itself, its record number
// and how many records the table counts, all as the command read them.
// A page reads nothing from the table and changes nothing it is shown.
#pragma once

#include <cstdint>

#include "store/table_layout.h"

struct EntryView {
    const GuestEntry& entry;
    std::uint32_t number = 0;
    std::uint32_t recordCount = 0;
};
