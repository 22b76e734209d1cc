/*
 * Converts between time_t, calendar parts and text through two sets of the same four functions,
 * one per platform, so a change to one branch's results needs its match in the other.
 */
#include "platform/calendar_time.h"

#ifdef _WIN32
#include <iomanip>
#include <locale>
#include <sstream>

bool BreakDownUtc(std::time_t when, std::tm& parts) {
    return ::gmtime_s(&parts, &when) == 0;
}

bool BreakDownLocal(std::time_t when, std::tm& parts, long& offsetSeconds) {
    if (::localtime_s(&parts, &when) != 0)
        return false;
    // The local parts read as UTC are ahead of the moment by the offset.
    std::tm local = parts;
    // At an offset of two hours east, 12:00 UTC is 14:00 local; read as UTC that is 7200 seconds
    // later, giving +7200.
    const std::time_t asUtc = ::_mkgmtime(&local);
    if (asUtc == static_cast<std::time_t>(-1))
        return false;
    offsetSeconds = static_cast<long>(asUtc - when);
    return true;
}

// The parts are taken by value because the call normalizes the structure it is given.
std::time_t UtcMomentOf(std::tm parts) {
    return ::_mkgmtime(&parts);
}

bool ParseCalendarText(const char* text, const char* format, std::tm& parts) {
    std::istringstream stream(text);
    stream.imbue(std::locale::classic());
    stream >> std::get_time(&parts, format);
    // fail() is asked first, since peek() on a stream already at its end sets the fail bit itself.
    return !stream.fail() && stream.peek() == std::char_traits<char>::eof();
}

#else

bool BreakDownUtc(std::time_t when, std::tm& parts) {
    return ::gmtime_r(&when, &parts) != nullptr;
}

bool BreakDownLocal(std::time_t when, std::tm& parts, long& offsetSeconds) {
    if (::localtime_r(&when, &parts) == nullptr)
        return false;
    offsetSeconds = parts.tm_gmtoff;
    return true;
}

std::time_t UtcMomentOf(std::tm parts) {
    return ::timegm(&parts);
}

bool ParseCalendarText(const char* text, const char* format, std::tm& parts) {
    const char* end = ::strptime(text, format, &parts);
    // strptime returns where it stopped, so anything but the NUL there means text was left over.
    return end != nullptr && *end == '\0';
}

#endif
