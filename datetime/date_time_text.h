// The local date and time texts of the current moment: "YYYY/MM/DD" and
// "HH:MM:SS", both from one reading of the clock.
#pragma once

#include <cstddef>

inline constexpr std::size_t DateTextSize = 11;  // with the NUL
inline constexpr std::size_t TimeTextSize = 9;

void GetDateTimeText(char* dateText, char* timeText);
