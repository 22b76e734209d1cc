// Reading form values by name into fixed-width, blank-padded buffers shaped
// like the table's fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The blank helpers the readers use: SkipLeadingBlanks, TrimTrailingBlanks.
#include "text/ascii_text.h"

struct FormPair;
class FormList;

// What a reader found of the value it was asked for.
enum class FormValue : std::uint8_t {
    Copied,  // the value was there and is in the buffer
    Empty,   // the pair was there with nothing in its value
    Absent,  // no pair of that name
};

// Each reads the pairs of form, the request's decoded form data.

// First pair whose name equals name, A-Z compared without case; or nullptr.
const FormPair* FindFormPair(const FormList& form, std::string_view name);

// Each writes exactly width characters and a NUL into buffer (width + 1
// bytes) on FormValue::Copied, and leaves the empty text otherwise.
FormValue GetFormText(const FormList& form, std::string_view name, char* buffer,
                      std::uint16_t width);
FormValue GetFormLines(const FormList& form, std::string_view name, char* buffer,
                       std::uint16_t width);
// GetFormText and GetFormLines for what a visitor types in words: the
// value's letters and punctuation from other languages are folded to ASCII
// first (text/ascii_fold.h), so "Zoë" is kept as "Zoe", not "Zo".
FormValue GetFormTextFolded(const FormList& form, std::string_view name, char* buffer,
                            std::uint16_t width);
FormValue GetFormLinesFolded(const FormList& form, std::string_view name, char* buffer,
                             std::uint16_t width);
FormValue GetFormNumber(const FormList& form, std::string_view name, char* buffer,
                        std::uint16_t width);

std::int32_t TextToLong(const char* text);

// The width every number the pages post (RECORD, PAGE, FIELDNUM, ...) is
// read at.
inline constexpr std::uint16_t FormNumberWidth = 10;

// A posted number: read with GetFormNumber at FormNumberWidth and converted
// by TextToLong, so a value without digits is 0. Empty when the value is
// absent or empty.
std::optional<std::int32_t> ReadFormInteger(const FormList& form, std::string_view name);
