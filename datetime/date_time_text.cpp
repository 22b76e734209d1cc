#include "datetime/date_time_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/local_clock.h"

namespace {

// Appends n in decimal, with a leading "0" when it is below 10; larger
// numbers are written as they are.
char* FormatTwoDigits(char* out, char* end, int n) {
    if (n >= 0 && n < 10 && out < end)
        *out++ = '0';
    return std::to_chars(out, end, n).ptr;
}

char* AppendSeparator(char* out, char* end, char separator) {
    if (out < end)
        *out++ = separator;
    return out;
}

// Copies a built text into the caller's buffer of size bytes with its NUL,
// cut to fit (a year past 9999 would otherwise overrun the date buffer).
void CopyText(const char* begin, const char* end, char* buffer, std::size_t size) {
    std::size_t length = std::min(static_cast<std::size_t>(end - begin), size - 1);
    std::memcpy(buffer, begin, length);
    buffer[length] = '\0';
}

}  // namespace

void GetDateTimeText(char* dateText, char* timeText) {
    const LocalTime now = GetLocalTime();  // one reading for both texts

    std::array<char, 32> date;
    char* dateEnd = date.data() + date.size();
    char* out = std::to_chars(date.data(), dateEnd, now.year).ptr;
    out = AppendSeparator(out, dateEnd, '/');
    out = FormatTwoDigits(out, dateEnd, now.month);
    out = AppendSeparator(out, dateEnd, '/');
    out = FormatTwoDigits(out, dateEnd, now.day);
    CopyText(date.data(), out, dateText, DateTextSize);

    std::array<char, 32> time;
    char* timeEnd = time.data() + time.size();
    out = FormatTwoDigits(time.data(), timeEnd, now.hour);
    out = AppendSeparator(out, timeEnd, ':');
    out = FormatTwoDigits(out, timeEnd, now.minute);
    out = AppendSeparator(out, timeEnd, ':');
    out = FormatTwoDigits(out, timeEnd, now.second);
    CopyText(time.data(), out, timeText, TimeTextSize);
}
