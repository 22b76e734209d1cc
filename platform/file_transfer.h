// The transfers under the store's file calls (platform/store_file.h), one
// implementation per system: platform/store_file_posix.cpp with pread and
// pwrite, platform/store_file_windows.cpp with ReadFile and WriteFile at an
// explicit offset. The locking rules above them (platform/store_file.cpp)
// are the same on both.
#pragma once

#include <cstdint>

#include "platform/file_handle.h"

// Positions are 32-bit, as SetFilePointer's with a zero high part.
inline constexpr std::uint64_t LargestPosition = 0xFFFFFFFFu;

// Reads count bytes at file.position + transferred onwards, adding what it
// got to transferred; stops early only at the end of the file, which is a
// short read and no failure.
[[nodiscard]] bool ReadAtPosition(const FileHandle& file, unsigned char* bytes, std::uint32_t count,
                                  std::uint32_t& transferred);

// Writes all count bytes at file.position (at the end of the file for a
// handle that writes at its end); false on any failure, a full disk
// included.
[[nodiscard]] bool WriteAtPosition(const FileHandle& file, const unsigned char* bytes,
                                   std::uint32_t count);
