// The files that lie beside a table and are named after it: the table
// itself, its error log and the guestbook's own small files. The guestbook
// finds them beside the program, named after it (marrowby.exe:
// marrowby.DBF, marrowby.ERR ...); the operator's tool beside the TABLE it
// is given. A new file beside the table is one more line below.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// One file beside the table: the table's base name and this extension.
struct FileBeside {
    std::string_view extension;
};

namespace beside {
inline constexpr FileBeside Table{".DBF"};         // the dBASE III table
inline constexpr FileBeside ErrorLog{".ERR"};      // store/file_access.h
inline constexpr FileBeside ChangeCounts{".LIM"};  // store/change_counts.h
inline constexpr FileBeside BlockList{".BLK"};     // store/block_list.h
inline constexpr FileBeside HeldList{".HLD"};      // store/held_list.h
// The key of the held entries' marks; the held list's extension last, so
// that every web server set-up refuses it as it refuses the held list.
inline constexpr FileBeside MarkKey{".KEY.HLD"};  // store/entry_mark.h
inline constexpr FileBeside NoticeSpool{".NTF"};  // store/notice_spool.h
inline constexpr FileBeside NoticeMail{".NTM"};   // admin/notice_delivery.cpp
inline constexpr FileBeside Journal{".JNL"};      // admin/journal.h
}  // namespace beside

inline constexpr std::size_t PathCapacity = 255;
inline constexpr std::size_t DirectoryCapacity = 127;
inline constexpr std::size_t BaseNameCapacity = 64;
inline constexpr std::size_t ExtensionCapacity = 7;

// A path as the store keeps it: NUL-terminated, the empty text for none.
using FilePath = std::array<char, PathCapacity + 1>;

class TableFiles {
  public:
    // Names no file: every open through it is refused, and nothing is
    // logged anywhere.
    TableFiles() = default;

    // The files beside the program at programPath, named after it: the
    // directory is everything up to the last "/" or "\", the base name what
    // follows, up to its last ".". A path or part longer than the
    // capacities above, an empty base name or a NUL names no file: a
    // shortened name would put the table somewhere the program does not
    // live, and an empty one would make hidden files named only by their
    // extension.
    static TableFiles BesideProgram(std::string_view programPath);

    // The files beside the table at tablePath, which is the table itself
    // whatever the case of its extension; named as BesideProgram names them.
    static TableFiles OfTable(std::string_view tablePath);

    bool NamesFiles() const { return baseName_[0] != '\0'; }

    // The path of that file; the empty text when no file is named.
    FilePath Path(FileBeside file) const;
    const char* TablePath() const { return table_.data(); }

  private:
    std::array<char, DirectoryCapacity + 1> directory_{};
    std::array<char, BaseNameCapacity + 1> baseName_{};
    FilePath table_{};
};
