// The lines every guestbook form repeats.
#pragma once

#include <cstdint>
#include <string_view>

#include "request/output_stream.h"

// "<FORM METHOD="POST" ACTION="/marrowby/marrowby.exe?"> \n"
void WriteFormStart();
// A hidden input with a text value; pass Escaped{...} for request or table text.
void WriteHiddenInput(std::string_view name, TemplateArgument value);
// A hidden input with a decimal value.
void WriteHiddenNumber(std::string_view name, std::int32_t value);
// The hidden FILEBASE input every form carries.
void WriteFileBaseInput();
