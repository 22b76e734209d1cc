// Folding what a visitor typed in another language to the ASCII the table
// keeps: letters lose their accents (é → e, ß → ss), typographic
// punctuation becomes its plain form (’ → ', – → -), and any other
// character outside ASCII is dropped, as the form readers always dropped it.
//
// A posted value arrives as bytes with no word on their encoding. Browsers
// send UTF-8 for a page served as UTF-8 and windows-1252 for a page that
// declares no charset, so a value that is valid UTF-8 with at least one
// multi-byte sequence is read as UTF-8 and any other as windows-1252 (a
// windows-1252 text is hardly ever valid UTF-8 by accident). A character the
// page's encoding cannot carry comes as a numeric character reference
// (&#321; or &#x141;); a reference to a character that folds is folded like
// the character itself, any other stays as typed.
#pragma once

#include <cstddef>
#include <string_view>

enum class ValueEncoding : unsigned char { Utf8, Windows1252 };

ValueEncoding DetectValueEncoding(std::string_view value);

// The well-formed UTF-8 character at the start of bytes, which are not
// empty: its code point and its length in bytes. Length 0 when bytes start
// with none (a stray or cut-short sequence, an overlong form, a surrogate).
struct Utf8Character {
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Utf8Character ReadUtf8Character(std::string_view bytes);

// The ASCII text a character outside ASCII folds to; empty for one that is
// dropped. An ASCII code point is not folded, and also gives empty.
std::string_view FoldCodePoint(char32_t codePoint);

// The first character of rest, which is not empty: the ASCII text it folds
// to and how many bytes of rest it took. An ASCII character is itself.
struct FoldedCharacter {
    std::string_view ascii;
    std::size_t length = 1;
};
FoldedCharacter FoldNextCharacter(std::string_view rest, ValueEncoding encoding);

// Hands each folded character of value in turn to take, until take returns
// false or the value ends.
template <typename Take>
void ForEachFoldedCharacter(std::string_view value, Take take) {
    const ValueEncoding encoding = DetectValueEncoding(value);
    while (!value.empty()) {
        const FoldedCharacter next = FoldNextCharacter(value, encoding);
        value.remove_prefix(next.length);
        for (char character : next.ascii) {
            if (!take(character))
                return;
        }
    }
}
