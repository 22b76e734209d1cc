// Text handling shared by every layer above the store: the guestbook's
// commands and pages, its CGI intake, and the operator's tool.
//
// Case is folded the way the guestbook compares verbs, methods, form names
// and search values: only the letters A-Z and a-z are folded, every other
// byte (bytes 128-255 included) must match exactly, whatever the locale
// says. A blank is the character 32 only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr char FoldAsciiLetter(char character) {
    return (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A')
                                                  : character;
}

// The other way round, for a text that is shown lowered (a search value).
constexpr char LowerAsciiLetter(char character) {
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a')
                                                  : character;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (FoldAsciiLetter(left[i]) != FoldAsciiLetter(right[i]))
            return false;
    }
    return true;
}

// The search's default comparison: loweredText, already lowered with
// LowerAsciiLetter, found at any position of value lowered the same way.
// An empty loweredText is found in every value.
constexpr bool ContainsLoweredText(std::string_view value, std::string_view loweredText) {
    if (loweredText.size() > value.size())
        return false;
    const std::size_t lastStart = value.size() - loweredText.size();
    for (std::size_t start = 0; start <= lastStart; ++start) {
        std::size_t matched = 0;
        while (matched < loweredText.size() &&
               LowerAsciiLetter(value[start + matched]) == loweredText[matched]) {
            ++matched;
        }
        if (matched == loweredText.size())
            return true;
    }
    return false;
}

const char* SkipLeadingBlanks(const char* text);
char* SkipLeadingBlanks(char* text);
// Cuts the blanks at the end of the NUL-terminated text; returns the length
// left.
std::uint16_t TrimTrailingBlanks(char* text);

// The text without the blanks at its end.
constexpr std::string_view WithoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}
