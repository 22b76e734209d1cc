// The Windows side of platform/file_length.h: SetEndOfFile at the handle's
// position, which is first moved to the FileHandle's own (the store's reads
// and writes name their offsets and never move the HANDLE's).
#ifdef _WIN32

#include "platform/file_length.h"
#include "platform/windows_handle.h"

bool SetEndOfStoreFile(const FileHandle& file) {
    if (!file.IsOpen())
        return false;
    const HANDLE handle = NativeHandleOf(file);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(file.position);
    return ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(handle) != 0;
}

#endif  // _WIN32
