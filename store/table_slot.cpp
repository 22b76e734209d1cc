// The table and the program path it is built from. The table and the
// error log lie beside the program and are named after it, so everything a
// run needs to find them comes from argv[0] as the web server passed it.
#include "store/table_slot.h"

#include <algorithm>
#include <string_view>

#include "store/file_access.h"
#include "store/program_path.h"

namespace {

struct PathParts {
    std::string_view directory;
    std::string_view baseName;
    std::string_view extension;
};

// Everything up to and including the last "/" or "\" (both end a
// directory, so a path written either way splits the same), then the base
// name up to the last ".".
PathParts SplitPath(std::string_view path) {
    PathParts parts;
    const std::size_t lastSeparator = path.find_last_of("/\\");
    if (lastSeparator != std::string_view::npos) {
        parts.directory = path.substr(0, lastSeparator + 1);
        path.remove_prefix(lastSeparator + 1);
    }
    const std::size_t lastDot = path.rfind('.');
    if (lastDot != std::string_view::npos) {
        parts.extension = path.substr(lastDot);
        path = path.substr(0, lastDot);
    }
    parts.baseName = path;
    return parts;
}

// A path the buffers cannot hold is refused rather than cut: a shortened
// directory or name would put the table somewhere the program does not
// live. An empty base name is refused too, since the files would then be
// hidden dot-files named only by their extension.
bool FitsTable(std::string_view path, const PathParts& parts) {
    return path.size() <= PathCapacity && parts.directory.size() <= DirectoryCapacity &&
           parts.baseName.size() <= BaseNameCapacity &&
           parts.extension.size() <= ExtensionCapacity && !parts.baseName.empty() &&
           path.find('\0') == std::string_view::npos;
}

template <std::size_t N>
void CopyText(std::array<char, N>& target, std::string_view text) {
    target.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), target.begin());
}

template <std::size_t N>
std::string_view TextOf(const std::array<char, N>& text) {
    return std::string_view(text.data());
}

// directory + base name + extension, with a separator added after a
// non-empty directory that does not already end in one.
template <std::size_t N>
void JoinPath(std::array<char, N>& target, std::string_view directory, std::string_view baseName,
              std::string_view extension) {
    target.fill('\0');
    std::size_t used = 0;
    auto append = [&](std::string_view piece) {
        const std::size_t room = N - 1 - used;
        const std::size_t count = std::min(piece.size(), room);
        std::copy_n(piece.begin(), count, target.begin() + static_cast<std::ptrdiff_t>(used));
        used += count;
    };
    append(directory);
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\')
        append("/");
    append(baseName);
    append(extension);
}

}  // namespace

// A table whose program path was refused has no base name: no file beside
// the program can then be named, so none is opened, created or logged to.
void BuildSiblingPath(const Table& table, std::array<char, PathCapacity + 1>& target,
                      std::string_view extension) {
    if (table.baseName[0] == '\0') {
        target.fill('\0');
        return;
    }
    JoinPath(target, TextOf(table.directory), TextOf(table.baseName), extension);
}

bool InitTable(Table& table, std::string_view programPath, LockWaitAllowance& lockWait) {
    table.directory.fill('\0');
    table.baseName.fill('\0');
    table.lockWait = &lockWait;
    lockWait.Renew();

    const PathParts parts = SplitPath(programPath);
    if (!FitsTable(programPath, parts))
        return false;

    CopyText(table.directory, parts.directory);
    CopyText(table.baseName, parts.baseName);
    return true;
}

void DefineTable(Table& table) {
    // A table whose parts were refused gets no path at all, so nothing can
    // open or create a table named only ".DBF" in whatever directory the
    // web server left current.
    if (table.baseName[0] == '\0') {
        table.path.fill('\0');
    } else {
        JoinPath(table.path, TextOf(table.directory), TextOf(table.baseName), ".DBF");
    }
    table.recordCount = 0;
    table.currentRecord = 0;
    table.fieldCount = GuestFieldCount;
    std::copy(GuestFields.begin(), GuestFields.end(), table.fields.begin());
}
