// Read-only windows onto an open file's pages, so that reading a record
// costs a copy instead of a system call.
//
// Windows are for walks through the file: the first ReadsBeforeWindows reads
// of a handle are left to pread (answered NotInView), so a run that reads a
// page of records maps nothing, and its memory holds none of the file's
// pages, which a mapping counts as the run's own however few it touches.
//
// A window is a shared mapping (MAP_SHARED, PROT_READ) of up to
// ViewWindowSize bytes of the file. It shows the file's pages themselves,
// the same pages read() copies from and write() copies into, so a copy out
// of a window is what a ReadFile at that moment would have returned:
// nothing is kept from one read to the next, and bytes another run writes
// are seen as soon as its write has returned. A handle keeps at most two
// windows (the table's first window, with the header that is read before
// every record, and the one the records are being read from), so a run's
// memory does not grow with the table.
//
// A window never reaches past the end the file had when it was mapped. A
// read that does, because the file has grown since or the read runs off its
// end, is answered NotInView and goes to pread instead, which handles the
// short read at the end. Should the file shrink under a window (nothing in
// the guestbook ever shortens the table, but someone may copy another file
// over it), the copy meets SIGBUS instead of the end of the file; that is
// caught, the window given up and the read answered NotInView too, so it
// finds the file as it now is instead of the run being killed. (Within the
// page the new end falls in, the bytes past it read as zeros until then.)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t ViewWindowSize = 1u << 20;
// Above what a run showing one page of records reads (a list page: the
// header, the field descriptors and its window in one read); below what a
// search through the table reads.
inline constexpr std::uint32_t ReadsBeforeWindows = 32;

enum class ViewRead : std::uint8_t {
    Copied,     // all count bytes copied
    NotInView,  // not within the file's end, or the file cannot be mapped
};

class FileViews {
  public:
    FileViews() = default;
    FileViews(const FileViews&) = delete;
    FileViews& operator=(const FileViews&) = delete;
    FileViews(FileViews&& other) noexcept;
    FileViews& operator=(FileViews&& other) noexcept;
    ~FileViews() { Release(); }

    [[nodiscard]] ViewRead Read(int descriptor, std::uint64_t offset, void* buffer,
                                std::uint32_t count);
    void Release();

  private:
    struct Window {
        const std::byte* base = nullptr;
        std::uint64_t start = 0;
        std::size_t length = 0;
        std::uint64_t lastUse = 0;

        bool Covers(std::uint64_t offset, std::uint32_t count) const {
            return base != nullptr && offset >= start && offset + count <= start + length;
        }
    };

    Window* Find(std::uint64_t offset, std::uint32_t count);
    Window* Map(int descriptor, std::uint64_t offset, std::uint32_t count);

    std::array<Window, 2> windows_{};
    std::uint64_t uses_ = 0;
    std::uint32_t reads_ = 0;
};
