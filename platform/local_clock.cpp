/*
 * Splits one clock reading into local calendar fields and milliseconds, so both describe the same
 * instant.
 */
#include "platform/local_clock.h"

// The Linux side; platform/local_clock_windows.cpp is the Windows one.
#ifndef _WIN32

#include <time.h>

LocalTime GetLocalTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    LocalTime local;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    local.year = parts.tm_year + 1900;
    local.month = parts.tm_mon + 1;
    local.dayOfWeek = parts.tm_wday;
    local.day = parts.tm_mday;
    local.hour = parts.tm_hour;
    local.minute = parts.tm_min;
    local.second = parts.tm_sec;
    // Division truncates: 999999999 ns gives 999, never 1000.
    local.milliseconds = static_cast<int>(now.tv_nsec / 1000000);
    return local;
}

#endif  // not _WIN32
