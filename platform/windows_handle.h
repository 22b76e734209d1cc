// The Windows HANDLE under a FileHandle, for the Windows side of the
// platform layer only. A FileHandle keeps a C runtime descriptor on every
// system; on Windows it is made over the HANDLE that CreateFileA returned
// (_open_osfhandle), so closing the descriptor closes the HANDLE, and the
// HANDLE is asked of it for every call.
#pragma once

#ifdef _WIN32

#include <io.h>

#include <cstdint>

#include "platform/file_handle.h"
#include "platform/windows_api.h"

inline HANDLE NativeHandleOf(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.Descriptor()));
}

// An OVERLAPPED that names only a file offset: the handles are opened for
// synchronous calls, where it gives ReadFile, WriteFile, LockFileEx and
// UnlockFileEx the place to work at without moving the handle's own file
// pointer.
inline OVERLAPPED AtOffset(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

#endif  // _WIN32
