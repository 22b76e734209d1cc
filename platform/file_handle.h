// An owned open file: the stand-in for a Windows file HANDLE. Closing it
// releases every byte-range lock taken through it, as CloseHandle does; the
// locks are open file description locks (platform/file_locks.h), which
// belong to this one open and no other, just as Windows locks belong to the
// handle that took them.
#pragma once

#include <utility>

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle(FileHandle&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) {
            Close();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    ~FileHandle() { Close(); }

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }
    // Returns false when the system reports a failed close. Unlike a failed
    // CloseHandle, the handle is given up even then: Linux has already
    // released the descriptor, and keeping its number would later close
    // whatever file the process opens next under it.
    bool Close();

private:
    int descriptor_ = -1;
};
