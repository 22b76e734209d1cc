// Files beside the program, named after it. The table and the error log are
// found from the program's own path as the web server started it and
// nothing else.
#pragma once

#include <array>
#include <string_view>

#include "store/table_slot.h"

// The table's directory + base name + extension (such as ".ERR"): a file
// beside the table; empty when the program path was refused.
void BuildSiblingPath(const Table& table, std::array<char, PathCapacity + 1>& target,
                      std::string_view extension);
