// The bytes a guestbook table should hold, and the clock the tests pin, for
// tests that compare a table file with what its records must be:
//
//     EXPECT_EQ(expected::RecordAt(table, 2),
//               expected::RecordBytes(' ', expected::FakeDate, expected::FakeClock, sample::Bob));
//
// The pages the program writes are compared with the files in tests/pages/
// (tests/support/golden_page.h), never built here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/table_layout.h"
#include "tests/support/guestbook_requests.h"

namespace expected {

// The clock every program test pins through RunCgi's fakeTime, and the DATE
// and TIME texts it gives (the harness sets TZ=UTC).
inline constexpr const char* FakeTime = "2026-07-04 09:05:30";
inline constexpr std::string_view FakeDate = "2026/07/04";
inline constexpr std::string_view FakeClock = "09:05:30";

// value cut to length and padded with blanks to exactly length characters.
std::string Padded(std::string_view value, std::size_t length);

// Where record n (1-based) begins in a guestbook table file, and its size.
inline constexpr std::uint32_t TableDataStart = GuestDataStart;
inline constexpr std::uint32_t TableRecordLength = GuestRecordLength;
constexpr std::uint32_t RecordOffset(std::uint32_t n) {
    return TableDataStart + (n - 1) * TableRecordLength;
}

// The bytes of record n as the table file holds them.
inline std::string RecordAt(const std::string& table, std::uint32_t n) {
    return table.substr(RecordOffset(n), TableRecordLength);
}

// The 581 bytes of a stored record: flag, DATE, TIME and the twelve typed
// values, each left-aligned and padded with blanks to its stored length.
std::string RecordBytes(char flag, std::string_view date, std::string_view time,
                        const guestbook::Entry& entry);

}  // namespace expected
