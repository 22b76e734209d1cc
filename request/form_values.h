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

inline constexpr std::uint16_t FormValueCopied = 1;
inline constexpr std::uint16_t FormValueEmpty = 4;
inline constexpr std::uint16_t FormValueAbsent = 5;

// Each reads the pairs of form, the request's decoded form data.

// First pair whose name equals name, A-Z compared without case; or nullptr.
const FormPair* FindFormPair(const FormList& form, std::string_view name);

// Each writes exactly width characters and a NUL into buffer (width + 1
// bytes) on FormValueCopied, and leaves the empty text otherwise.
std::uint16_t GetFormText(const FormList& form, std::string_view name, char* buffer,
                          std::uint16_t width);
std::uint16_t GetFormLines(const FormList& form, std::string_view name, char* buffer,
                           std::uint16_t width);
// GetFormText and GetFormLines for what a visitor types in words: the
// value's letters and punctuation from other languages are folded to ASCII
// first (text/ascii_fold.h), so "Zoë" is kept as "Zoe", not "Zo".
std::uint16_t GetFormTextFolded(const FormList& form, std::string_view name, char* buffer,
                                std::uint16_t width);
std::uint16_t GetFormLinesFolded(const FormList& form, std::string_view name, char* buffer,
                                 std::uint16_t width);
std::uint16_t GetFormNumber(const FormList& form, std::string_view name, char* buffer,
                            std::uint16_t width);

std::int32_t TextToLong(const char* text);

// The width every number the pages post (RECORD, PAGE, FIELDNUM, ...) is
// read at.
inline constexpr std::uint16_t FormNumberWidth = 10;

// A posted number: read with GetFormNumber at FormNumberWidth and converted
// by TextToLong, so a value without digits is 0. Empty when the value is
// absent or empty.
std::optional<std::int32_t> ReadFormInteger(const FormList& form, std::string_view name);
