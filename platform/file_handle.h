// An owned open file: the stand-in for a Windows file HANDLE. Closing it
// releases every byte-range lock taken through it, as CloseHandle does; the
// locks are open file description locks (platform/file_locks.h), which
// belong to this one open and no other, just as Windows locks belong to the
// handle that took them.
//
// Besides the descriptor, a handle carries what Windows keeps with an open
// handle and Linux does not keep the same way: the file pointer, held here
// so that positioning costs no system call (reads and writes go to pread
// and pwrite at it), and the read windows of platform/file_views.h.
#pragma once

#include <cstdint>
#include <utility>

#include "platform/file_views.h"

class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int descriptor, bool writesAtEnd = false)
        : descriptor_(descriptor), writesAtEnd_(writesAtEnd) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept { *this = std::move(other); }
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            // Given up for another: whatever was written through it was
            // flushed, or needs no flush, by whoever wrote it.
            (void)Close();
            descriptor_ = std::exchange(other.descriptor_, -1);
            writesAtEnd_ = other.writesAtEnd_;
            position = std::exchange(other.position, 0);
            sharedFrom = std::exchange(other.sharedFrom, 0);
            sharedTo = std::exchange(other.sharedTo, 0);
            views = std::move(other.views);
        }
        return *this;
    }
    ~FileHandle() { (void)Close(); }

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    // Every write lands at the end of the file (O_APPEND), wherever the
    // position is.
    bool WritesAtEnd() const { return writesAtEnd_; }
    // Returns false when the system reports a failed close. Unlike a failed
    // CloseHandle, the handle is given up even then: Linux has already
    // released the descriptor, and keeping its number would later close
    // whatever file the process opens next under it.
    [[nodiscard]] bool Close();

    // The file pointer: where the next read or write starts.
    std::uint64_t position = 0;
    // [sharedFrom, sharedTo): the stretch a walk through records holds a
    // reader's shared lock over (platform/store_file.cpp); empty when none.
    std::uint64_t sharedFrom = 0;
    std::uint64_t sharedTo = 0;
    FileViews views;

  private:
    int descriptor_ = -1;
    bool writesAtEnd_ = false;
};
