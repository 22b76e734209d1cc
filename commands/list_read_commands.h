// Browsing the guestbook: the list of entries a window at a time, and the
// entries one at a time.
#pragma once

#include <cstdint>

// The window of record numbers the next list page shows, both ends
// inclusive. The list page advances first as it writes rows, so afterwards
// first is one past the last row written.
struct ListWindowRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
};
extern ListWindowRange ListWindow;

// The size of a list window: records 1 to 9 first, then n to n + 9.
inline constexpr std::uint32_t ListStep = 9;

// 1 with the table open and ListWindow set; 0 with the table closed and the
// reason in StatusText.
std::uint16_t OpenTableForList(std::uint16_t slot, std::uint32_t first, std::uint32_t last);
// 1 with record n (wrapped into the table) in the slot, currentRecord set and
// the table closed; 0 with the table closed and the reason in StatusText.
std::uint16_t OpenTableForRead(std::uint16_t slot, std::uint32_t n);

// Each writes a whole page, the one asked for or the error page, and
// returns 1.
std::uint16_t ListCommand(std::uint16_t slot);
std::uint16_t ListNextCommand(std::uint16_t slot);
std::uint16_t ListBackCommand(std::uint16_t slot);
std::uint16_t ReadCommand(std::uint16_t slot);
std::uint16_t ReadGotoCommand(std::uint16_t slot);
