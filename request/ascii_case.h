// Text comparison the way the guestbook compares verbs, methods and form
// names: only the letters A-Z and a-z are folded, every other byte (bytes
// 128-255 included) must match exactly, whatever the locale says.
#pragma once

#include <cstddef>
#include <string_view>

constexpr char FoldAsciiLetter(char character) {
    return (character >= 'a' && character <= 'z') ? static_cast<char>(character - 'a' + 'A') : character;
}

// The other way round, for a text that is shown lowered (a search value).
constexpr char LowerAsciiLetter(char character) {
    return (character >= 'A' && character <= 'Z') ? static_cast<char>(character - 'A' + 'a') : character;
}

constexpr bool EqualsIgnoringAsciiCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (FoldAsciiLetter(left[i]) != FoldAsciiLetter(right[i])) return false;
    }
    return true;
}
