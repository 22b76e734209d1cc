// State of one run that commands and pages share.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The status line's message. 80 bytes, so at most 79 characters of text.
inline constexpr std::size_t StatusTextCapacity = 79;
extern std::array<char, StatusTextCapacity + 1> StatusText;

// Stores text as the status message, cut to StatusTextCapacity characters.
void SetStatusText(std::string_view text);
std::string_view StatusTextView();
