// The program's own path as the web server started it, and its parts. The
// table and the error log are found from it and nothing else.
#pragma once

#include <array>
#include <string_view>

#include "store/table_slot.h"

struct ProgramPathParts {
    std::array<char, PathCapacity + 1> path{};
    std::array<char, DriveCapacity + 1> drive{};
    std::array<char, DirectoryCapacity + 1> directory{};
    std::array<char, BaseNameCapacity + 1> baseName{};
    std::array<char, ExtensionCapacity + 1> extension{};
    // False when InitTableSlots refused the path: no file beside the
    // program can then be named, so none is opened, created or logged to.
    bool accepted = false;
};

const ProgramPathParts& GetProgramPath();

// drive + directory + base name + extension (such as ".ERR"); empty when the
// program path was refused.
void BuildSiblingPath(std::array<char, PathCapacity + 1>& target, std::string_view extension);
