#include "text/ascii_fold.h"

#include <array>
#include <cstdint>

namespace {

constexpr char32_t FirstLatinFold = 0xA0;

// U+00A0 to U+017F: the no-break space is a blank; the Latin-1 and Latin
// Extended-A letters are their base letter with the marks left out (the
// compatibility decomposition where there is no canonical one: Ĳ, Ŀ, ŉ, ſ),
// and those that decompose into no letter at all are written the way
// English text writes them (ß ss, Æ AE, Þ TH, Ł L, Ŧ T). Signs, the
// multiplication and division signs among them, fold to nothing.
// clang-format off
constexpr std::array<std::string_view, 0x180 - FirstLatinFold> LatinFolds{
    /* U+00A0 */ " ", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    /* U+00B0 */ "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
    /* U+00C0 */ "A", "A", "A", "A", "A", "A", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",
    /* U+00D0 */ "D", "N", "O", "O", "O", "O", "O", "", "O", "U", "U", "U", "U", "Y", "TH", "ss",
    /* U+00E0 */ "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",
    /* U+00F0 */ "d", "n", "o", "o", "o", "o", "o", "", "o", "u", "u", "u", "u", "y", "th", "y",
    /* U+0100 */ "A", "a", "A", "a", "A", "a", "C", "c", "C", "c", "C", "c", "C", "c", "D", "d",
    /* U+0110 */ "D", "d", "E", "e", "E", "e", "E", "e", "E", "e", "E", "e", "G", "g", "G", "g",
    /* U+0120 */ "G", "g", "G", "g", "H", "h", "H", "h", "I", "i", "I", "i", "I", "i", "I", "i",
    /* U+0130 */ "I", "i", "IJ", "ij", "J", "j", "K", "k", "k", "L", "l", "L", "l", "L", "l", "L",
    /* U+0140 */ "l", "L", "l", "N", "n", "N", "n", "N", "n", "'n", "N", "n", "O", "o", "O", "o",
    /* U+0150 */ "O", "o", "OE", "oe", "R", "r", "R", "r", "R", "r", "S", "s", "S", "s", "S", "s",
    /* U+0160 */ "S", "s", "T", "t", "T", "t", "T", "t", "U", "u", "U", "u", "U", "u", "U", "u",
    /* U+0170 */ "U", "u", "U", "u", "W", "w", "Y", "y", "Y", "Z", "z", "Z", "z", "Z", "z", "s",
};
// clang-format on

struct OtherFold {
    char32_t codePoint;
    std::string_view ascii;
};

// The typographic punctuation word processors and phones put in for plain
// quotes, dashes and dots, and the f-hook windows-1252 carries.
constexpr std::array<OtherFold, 11> OtherFolds{{
    {0x0192, "f"},
    {0x2013, "-"},
    {0x2014, "-"},
    {0x2018, "'"},
    {0x2019, "'"},
    {0x201A, "'"},
    {0x201B, "'"},
    {0x201C, "\""},
    {0x201D, "\""},
    {0x201E, "\""},
    {0x2026, "..."},
}};

// windows-1252 is Latin-1 but for 0x80-0x9F, where it has these characters;
// 0 marks the five bytes that name none.
constexpr std::array<char32_t, 32> Windows1252High{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char32_t Windows1252CodePoint(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0)
        return Windows1252High[byte - 0x80];
    return byte;
}

struct DecodedCharacter {
    char32_t codePoint = 0;
    std::size_t length = 0;  // 0: not there, or not well-formed
};

// What a UTF-8 lead byte says: the length of its sequence, the code point
// bits it carries, and the smallest code point a sequence of that length
// may encode (anything smaller is an overlong form). Length 0: no lead.
struct Utf8Lead {
    std::size_t length;
    char32_t bits;
    char32_t smallest;
};

Utf8Lead ClassifyLead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, lead & 0x1Fu, 0x80};
    if (lead >= 0xE0 && lead <= 0xEF)
        return {3, lead & 0x0Fu, 0x800};
    if (lead >= 0xF0 && lead <= 0xF4)
        return {4, lead & 0x07u, 0x10000};
    return {0, 0, 0};
}

// The well-formed UTF-8 sequence at the start of bytes: no overlong form,
// no surrogate, nothing above U+10FFFF, no sequence cut short.
DecodedCharacter ReadUtf8Sequence(std::string_view bytes) {
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return {lead, 1};
    const Utf8Lead form = ClassifyLead(lead);
    if (form.length == 0 || bytes.size() < form.length)
        return {};
    char32_t codePoint = form.bits;
    for (std::size_t i = 1; i < form.length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0u) != 0x80u)
            return {};
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    if (codePoint < form.smallest || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {};
    return {codePoint, form.length};
}

int DigitValue(char character, unsigned base) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (base == 16 && character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (base == 16 && character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Enough digits for any code point (U+10FFFF is 1114111); a longer run of
// digits is no reference a browser writes.
constexpr std::size_t MaxReferenceDigits = 7;

// A numeric character reference at the start of rest, as browsers write
// it: "&#" and decimal digits, or "&#x" and hexadecimal ones, then ";".
DecodedCharacter ReadCharacterReference(std::string_view rest) {
    if (rest.size() < 4 || rest[0] != '&' || rest[1] != '#')
        return {};
    std::size_t at = 2;
    unsigned base = 10;
    if (rest[at] == 'x' || rest[at] == 'X') {
        base = 16;
        ++at;
    }
    const std::size_t digitsStart = at;
    char32_t codePoint = 0;
    for (; at < rest.size() && at - digitsStart < MaxReferenceDigits; ++at) {
        const int digit = DigitValue(rest[at], base);
        if (digit < 0)
            break;
        codePoint = codePoint * base + static_cast<char32_t>(digit);
    }
    if (at == digitsStart || at >= rest.size() || rest[at] != ';')
        return {};
    return {codePoint, at + 1};
}

}  // namespace

ValueEncoding DetectValueEncoding(std::string_view value) {
    bool multiByte = false;
    while (!value.empty()) {
        const DecodedCharacter next = ReadUtf8Sequence(value);
        if (next.length == 0)
            return ValueEncoding::Windows1252;
        multiByte = multiByte || next.length > 1;
        value.remove_prefix(next.length);
    }
    return multiByte ? ValueEncoding::Utf8 : ValueEncoding::Windows1252;
}

Utf8Character ReadUtf8Character(std::string_view bytes) {
    const DecodedCharacter sequence = ReadUtf8Sequence(bytes);
    return {sequence.codePoint, sequence.length};
}

std::string_view FoldCodePoint(char32_t codePoint) {
    if (codePoint >= FirstLatinFold && codePoint < FirstLatinFold + LatinFolds.size())
        return LatinFolds[codePoint - FirstLatinFold];
    for (const OtherFold& fold : OtherFolds) {
        if (fold.codePoint == codePoint)
            return fold.ascii;
    }
    return {};
}

FoldedCharacter FoldNextCharacter(std::string_view rest, ValueEncoding encoding) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    if (lead == '&') {
        const DecodedCharacter reference = ReadCharacterReference(rest);
        const std::string_view ascii = FoldCodePoint(reference.codePoint);
        if (reference.length != 0 && !ascii.empty())
            return {ascii, reference.length};
    }
    if (lead < 0x80)
        return {rest.substr(0, 1), 1};
    if (encoding == ValueEncoding::Windows1252)
        return {FoldCodePoint(Windows1252CodePoint(lead)), 1};
    // A value read as UTF-8 is well-formed throughout; a stray byte would
    // be dropped alone.
    const DecodedCharacter sequence = ReadUtf8Sequence(rest);
    if (sequence.length == 0)
        return {{}, 1};
    return {FoldCodePoint(sequence.codePoint), sequence.length};
}
