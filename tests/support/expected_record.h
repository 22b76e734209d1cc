// The expected record block: one guestbook entry as the record page and the
// search result page show it, built from the block's template lines.
//
//     guestbook::Entry entry{.name = "Ann", .password = "secret"};
//     std::string block = expected::RecordBlock(expected::StoredEntry(entry), 1, 3);
//
// The entry's values are passed raw, as the table holds them, and escaped
// here; DATE and TIME default to the texts of the pinned clock, which NEW
// stamps on every entry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/expected_frame.h"
#include "tests/support/guestbook_requests.h"

namespace expected {

// The entry as the table keeps it after NEW: every optional field left
// empty holds "No Entry".
guestbook::Entry StoredEntry(guestbook::Entry entry);

std::string RecordBlock(const guestbook::Entry& entry, std::uint32_t currentRecord,
                        std::uint32_t recordCount, std::string_view date = FakeDate,
                        std::string_view time = FakeClock);

}  // namespace expected
