// The Windows side of platform/file_views.h: no windows are mapped, and
// every read goes to ReadFile. A mapped view of a file another process
// has locked would read bytes ReadFile refuses to give, and a view keeps
// the file from being cut shorter while it is mapped; a copy from ReadFile
// has neither trap, and a run reads a page of records at most between two
// visitors' clicks.
#ifdef _WIN32

#include "platform/file_views.h"

void FileViews::Release() {
    reads_ = 0;
}

ViewRead FileViews::Read(int, std::uint64_t, void*, std::uint32_t) {
    return ViewRead::NotInView;
}

#endif  // _WIN32
