/*
 * Turns one path into the paths of the files beside it. The path is split and its parts are
 * measured against the capacities, and only then are they copied into the object. A refused path
 * leaves the object empty, and the empty base name is what later calls test for. The table's own
 * path is stored; the other files' paths are joined afresh on each request.
 */
#include "store/table_files.h"

#include <algorithm>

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
    // Looked for once the directory is cut off, so that "/srv/a.b/book" gives the base name "book"
    // and no extension.
    const std::size_t lastDot = path.rfind('.');
    if (lastDot != std::string_view::npos) {
        parts.extension = path.substr(lastDot);
        path = path.substr(0, lastDot);
    }
    parts.baseName = path;
    return parts;
}

// A length may equal its capacity, since the arrays are one byte longer for the NUL.
bool Fits(std::string_view path, const PathParts& parts) {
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

// directory + base name + extension, with a separator added after a
// non-empty directory that does not already end in one.
FilePath JoinPath(std::string_view directory, std::string_view baseName,
                  std::string_view extension) {
    FilePath target{};
    std::size_t used = 0;
    auto append = [&](std::string_view piece) {
        // Cuts at PathCapacity, which keeps the last byte as the NUL. The longest parts Fits
        // allows, 127 + 1 + 64 and 8 for ".KEY.HLD", come to 200.
        const std::size_t count = std::min(piece.size(), PathCapacity - used);
        std::copy_n(piece.begin(), count, target.begin() + static_cast<std::ptrdiff_t>(used));
        used += count;
    };
    append(directory);
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\')
        append("/");
    append(baseName);
    append(extension);
    return target;
}

}  // namespace

TableFiles TableFiles::BesideProgram(std::string_view programPath) {
    TableFiles files;
    const PathParts parts = SplitPath(programPath);
    if (!Fits(programPath, parts))
        return files;
    CopyText(files.directory_, parts.directory);
    CopyText(files.baseName_, parts.baseName);
    files.table_ = JoinPath(parts.directory, parts.baseName, beside::Table.extension);
    return files;
}

TableFiles TableFiles::OfTable(std::string_view tablePath) {
    TableFiles files = BesideProgram(tablePath);
    // Keeps the caller's spelling, such as "book.dbf", where BesideProgram has put ".DBF".
    if (files.NamesFiles())
        CopyText(files.table_, tablePath);
    return files;
}

FilePath TableFiles::Path(FileBeside file) const {
    if (!NamesFiles())
        return {};
    if (file.extension == beside::Table.extension)
        return table_;
    return JoinPath(directory_.data(), baseName_.data(), file.extension);
}
