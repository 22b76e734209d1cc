// The local time of day, in the shape the Windows GetLocalTime call hands it
// out (a SYSTEMTIME): calendar fields of the machine's local time zone.
#pragma once

struct LocalTime {
    int year = 0;
    int month = 0;      // 1 to 12
    int dayOfWeek = 0;  // 0 Sunday to 6 Saturday
    int day = 0;        // 1 to 31
    int hour = 0;       // 0 to 23
    int minute = 0;
    int second = 0;
    int milliseconds = 0;
};

// One reading of the clock, broken down in the local time zone (TZ and the
// system's zone rules, as localtime_r applies them).
LocalTime GetLocalTime();
