// marrowby-hold-range.exe FILE OFFSET LENGTH: a Windows process holding an
// exclusive LockFileEx lock on a range of FILE, as a Windows run of the
// guestbook holds the header lock while it appends. It prints "held" once
// the lock is taken (or "refused" and exits with 1), then keeps the lock
// until its standard input ends. Built with the Windows programs for the
// Wine suite only; never installed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    const HANDLE file = ::CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::puts("refused");
        return 1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10));
    const DWORD length = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0,
                      &at)) {
        std::puts("refused");
        return 1;
    }
    std::puts("held");
    std::fflush(stdout);
    char ignored[64];
    while (std::fread(ignored, 1, sizeof ignored, stdin) > 0) {
    }
    ::UnlockFileEx(file, 0, length, 0, &at);
    ::CloseHandle(file);
    return 0;
}
