// The Windows side of platform/local_clock.h: GetLocalTime itself.
#ifdef _WIN32

#include "platform/local_clock.h"
#include "platform/windows_api.h"

// Overloads the system call of the same name: passing &now selects that one, so this does not
// recurse.
LocalTime GetLocalTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    LocalTime local;
    // SYSTEMTIME holds the full year and counts months from 1, so no offsets are added.
    local.year = now.wYear;
    local.month = now.wMonth;
    local.dayOfWeek = now.wDayOfWeek;
    local.day = now.wDay;
    local.hour = now.wHour;
    local.minute = now.wMinute;
    local.second = now.wSecond;
    local.milliseconds = now.wMilliseconds;
    return local;
}

#endif  // _WIN32
