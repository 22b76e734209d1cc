// Calendar time broken down and built up again, with each system's own
// reentrant calls: gmtime_r, localtime_r (and the zone offset it reports
// in tm_gmtoff), timegm and strptime on Linux; gmtime_s, localtime_s,
// _mkgmtime and std::get_time on Windows, whose C runtime has none of the
// POSIX ones. The local zone is the system's (TZ on Linux; the zone Windows
// is set to, or TZ when set, on Windows).
#pragma once

#include <ctime>

// when in UTC; false when it cannot be broken down.
[[nodiscard]] bool BreakDownUtc(std::time_t when, std::tm& parts);

// when in the local zone, and the zone's offset from UTC then, in seconds
// east of Greenwich; false when it cannot be broken down.
[[nodiscard]] bool BreakDownLocal(std::time_t when, std::tm& parts, long& offsetSeconds);

// The moment the UTC parts name (their day of week and of year are not
// looked at); -1 when there is none.
[[nodiscard]] std::time_t UtcMomentOf(std::tm parts);

// Reads text whole in the strptime format (the C locale's day and month
// names); false when any of it does not match.
[[nodiscard]] bool ParseCalendarText(const char* text, const char* format, std::tm& parts);
