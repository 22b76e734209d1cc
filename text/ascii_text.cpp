/*
 * Strips blanks without copying: skipping advances a pointer, trimming writes NULs into the
 * caller's buffer.
 */
#include "text/ascii_text.h"

#include <cstring>

namespace {

constexpr char Blank = ' ';

}  // namespace

const char* SkipLeadingBlanks(const char* text) {
    while (*text == Blank) ++text;
    // The ending NUL is no blank, so an all-blank text yields "".
    return text;
}

char* SkipLeadingBlanks(char* text) {
    while (*text == Blank) ++text;
    return text;
}

std::uint16_t TrimTrailingBlanks(char* text) {
    // "ab  " goes from 4 to 2.
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == Blank) text[--length] = '\0';
    return static_cast<std::uint16_t>(length);
}
