// Searching the guestbook on one field at a time, forwards or backwards,
// round the table in a circle.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "guestbook/run.h"
#include "store/field_scan.h"  // MatchMode; the search page posts ContainsIgnoringCase

struct Table;

// The last field a visitor may search: PASSWORD is never searched.
inline constexpr std::uint16_t LastSearchableField = 12;

// One LOCATENEXT request as validated; the result page posts it back.
struct LocateRequestValues {
    std::uint16_t fieldNumber = 0;
    std::array<char, 11> fieldName{};
    std::array<char, 255> searchValue{};  // the longest field and its NUL
    std::uint16_t matchMode = 0;
    std::uint32_t startRecord = 0;
    std::int16_t direction = 0;  // 0 forward, anything else backward

    std::string_view searchText() const { return searchValue.data(); }
};

// True with request filled from the form; false with the first failed check's
// message in the run's status.
bool ReadLocateRequest(Run& run, LocateRequestValues& request);
// True with the record found read into entry and currentRecord on it; false with the
// reason in the run's status.
// The table is closed on return either way.
bool SearchTable(Run& run, const LocateRequestValues& request, GuestEntry& entry);
// True when the entry matches the request.
bool FieldMatches(const GuestEntry& entry, const LocateRequestValues& request);

// FUNCTION=LOCATENEXT: writes the error page, the search page or the result
// page, and returns true.
bool LocateNextCommand(Run& run);
