#include "request/form_values.h"

#include <array>
#include <cstring>
#include <limits>

#include "store/ascii_text.h"
#include "request/cgi_intake.h"

namespace {

constexpr char Blank = ' ';

// What a reader keeps of a value's characters, and what it writes for one.
// Returns false for a character the reader drops.
using CharacterFilter = bool (*)(char in, char& out, bool& pointSeen);

bool KeepPrintable(char in, char& out, bool&) {
    auto code = static_cast<unsigned char>(in);
    out = in;
    return code >= 32 && code <= 127;
}

// The COMMENT field keeps its line breaks as blanks; a carriage return is
// dropped, so a browser's CR LF becomes one blank.
bool KeepPrintableAndLines(char in, char& out, bool& pointSeen) {
    if (in == '\n') {
        out = Blank;
        return true;
    }
    return KeepPrintable(in, out, pointSeen);
}

bool KeepNumberCharacters(char in, char& out, bool& pointSeen) {
    out = in;
    if ((in >= '0' && in <= '9') || in == '*' || in == '+' || in == '-' || in == '/') return true;
    if (in == '.' && !pointSeen) {
        pointSeen = true;
        return true;
    }
    return false;
}

// The steps all three readers share: look the name up, tell an absent pair
// from an empty value, skip leading blanks, copy what the filter keeps up to
// width characters, and pad with blanks to exactly width.
std::uint16_t CopyFormValue(std::string_view name, char* buffer, std::uint16_t width, CharacterFilter keep) {
    std::memset(buffer, 0, std::size_t{width} + 1);
    const FormPair* pair = FindFormPair(name);
    if (pair == nullptr) return FormValueAbsent;
    const char* value = pair->value.get();
    if (*value == '\0') return FormValueEmpty;
    bool pointSeen = false;
    std::uint16_t count = 0;
    for (const char* next = SkipLeadingBlanks(value); count < width && *next != '\0'; ++next) {
        char out;
        if (keep(*next, out, pointSeen)) buffer[count++] = out;
    }
    while (count < width) buffer[count++] = Blank;
    buffer[width] = '\0';
    return FormValueCopied;
}

bool IsDecimalSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

const FormPair* FindFormPair(std::string_view name) {
    for (const FormPair* pair = RequestForm.first(); pair != nullptr; pair = pair->next.get()) {
        if (EqualsIgnoringAsciiCase(pair->nameText(), name)) return pair;
    }
    return nullptr;
}

std::uint16_t GetFormText(std::string_view name, char* buffer, std::uint16_t width) {
    return CopyFormValue(name, buffer, width, KeepPrintable);
}

std::uint16_t GetFormLines(std::string_view name, char* buffer, std::uint16_t width) {
    return CopyFormValue(name, buffer, width, KeepPrintableAndLines);
}

std::uint16_t GetFormNumber(std::string_view name, char* buffer, std::uint16_t width) {
    return CopyFormValue(name, buffer, width, KeepNumberCharacters);
}

std::int32_t TextToLong(const char* text) {
    // A C decimal conversion; a number beyond the 32-bit range stops at its
    // limit instead of wrapping.
    while (IsDecimalSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    constexpr std::int64_t ceiling = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > ceiling) value = ceiling;
    }
    if (negative) return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value == ceiling ? ceiling - 1 : value);
}

std::int32_t TextToInt(const char* text) { return TextToLong(text); }

std::optional<std::int32_t> ReadFormInteger(std::string_view name) {
    std::array<char, FormNumberWidth + 1> text{};
    if (GetFormNumber(name, text.data(), FormNumberWidth) != FormValueCopied) return std::nullopt;
    return TextToLong(text.data());
}
