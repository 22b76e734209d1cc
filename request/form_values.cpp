#include "request/form_values.h"

#include <array>
#include <cstring>
#include <limits>

#include "request/cgi_intake.h"
#include "text/ascii_fold.h"
#include "text/ascii_text.h"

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
    if ((in >= '0' && in <= '9') || in == '*' || in == '+' || in == '-' || in == '/')
        return true;
    if (in == '.' && !pointSeen) {
        pointSeen = true;
        return true;
    }
    return false;
}

// Writes what the filter keeps of a value's characters, one at a time, into
// a buffer of width characters; the value's leading blanks are skipped.
class ValueCopy {
  public:
    ValueCopy(char* buffer, std::uint16_t width, CharacterFilter keep)
        : buffer_(buffer), width_(width), keep_(keep) {}

    // False once the buffer is full.
    bool Take(char in) {
        if (count_ == width_)
            return false;
        if (skippingBlanks_ && in == Blank)
            return true;
        skippingBlanks_ = false;
        char out;
        if (keep_(in, out, pointSeen_))
            buffer_[count_++] = out;
        return count_ < width_;
    }

    void PadWithBlanks() {
        while (count_ < width_) buffer_[count_++] = Blank;
        buffer_[width_] = '\0';
    }

  private:
    char* buffer_;
    std::uint16_t width_;
    CharacterFilter keep_;
    std::uint16_t count_ = 0;
    bool skippingBlanks_ = true;
    bool pointSeen_ = false;
};

enum class Folding : bool { None, ToAscii };

// The steps all the readers share: look the name up, tell an absent pair
// from an empty value, skip leading blanks, copy what the filter keeps up to
// width characters, and pad with blanks to exactly width. Folding puts the
// value's characters from other languages into ASCII before the filter
// sees them, so the width counts folded characters.
FormValue CopyFormValue(const FormList& form, std::string_view name, char* buffer,
                        std::uint16_t width, CharacterFilter keep,
                        Folding folding = Folding::None) {
    std::memset(buffer, 0, std::size_t{width} + 1);
    const FormPair* pair = FindFormPair(form, name);
    if (pair == nullptr)
        return FormValue::Absent;
    const std::string_view value = pair->valueText();
    if (value.empty())
        return FormValue::Empty;
    ValueCopy copy(buffer, width, keep);
    auto take = [&copy](char in) { return copy.Take(in); };
    if (folding == Folding::ToAscii) {
        ForEachFoldedCharacter(value, take);
    } else {
        for (char in : value) {
            if (!take(in))
                break;
        }
    }
    copy.PadWithBlanks();
    return FormValue::Copied;
}

bool IsDecimalSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

const FormPair* FindFormPair(const FormList& form, std::string_view name) {
    for (const FormPair* pair = form.first(); pair != nullptr; pair = pair->next.get()) {
        if (EqualsIgnoringAsciiCase(pair->nameText(), name))
            return pair;
    }
    return nullptr;
}

FormValue GetFormText(const FormList& form, std::string_view name, char* buffer,
                      std::uint16_t width) {
    return CopyFormValue(form, name, buffer, width, KeepPrintable);
}

FormValue GetFormLines(const FormList& form, std::string_view name, char* buffer,
                       std::uint16_t width) {
    return CopyFormValue(form, name, buffer, width, KeepPrintableAndLines);
}

FormValue GetFormTextFolded(const FormList& form, std::string_view name, char* buffer,
                            std::uint16_t width) {
    return CopyFormValue(form, name, buffer, width, KeepPrintable, Folding::ToAscii);
}

FormValue GetFormLinesFolded(const FormList& form, std::string_view name, char* buffer,
                             std::uint16_t width) {
    return CopyFormValue(form, name, buffer, width, KeepPrintableAndLines, Folding::ToAscii);
}

FormValue GetFormNumber(const FormList& form, std::string_view name, char* buffer,
                        std::uint16_t width) {
    return CopyFormValue(form, name, buffer, width, KeepNumberCharacters);
}

std::int32_t TextToLong(const char* text) {
    // A C decimal conversion; a number beyond the 32-bit range stops at its
    // limit instead of wrapping.
    while (IsDecimalSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    constexpr std::int64_t ceiling = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > ceiling)
            value = ceiling;
    }
    if (negative)
        return static_cast<std::int32_t>(-value);
    return static_cast<std::int32_t>(value == ceiling ? ceiling - 1 : value);
}

std::optional<std::int32_t> ReadFormInteger(const FormList& form, std::string_view name) {
    std::array<char, FormNumberWidth + 1> text{};
    if (GetFormNumber(form, name, text.data(), FormNumberWidth) != FormValue::Copied)
        return std::nullopt;
    return TextToLong(text.data());
}
