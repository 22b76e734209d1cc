// What the tool prints of a text it did not make itself (a table's values,
// the block list, the error log, the paths and words it was given): the
// printable ASCII characters and well-formed UTF-8 characters as they
// are, every other byte as "?". A control byte (C0, DEL, or a C1 control,
// raw or in UTF-8) never reaches the terminal, so nothing printed can move
// the cursor, retitle the window or start a line of its own.
#pragma once

#include <string>
#include <string_view>

void AppendPrintable(std::string& out, std::string_view text);
std::string Printable(std::string_view text);

// A message of several lines: each line as Printable makes it, the line
// feeds between them kept.
std::string PrintableLines(std::string_view text);
