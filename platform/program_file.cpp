/*
 * Asks Windows for the module's path with a buffer that doubles until the path fits; elsewhere
 * hands back argv[0].
 */
#include "platform/program_file.h"

#ifdef _WIN32
#include "platform/windows_api.h"

std::string ProgramFilePath(const char* argumentZero) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            break;
        // A truncated path reports the whole buffer size, so only a smaller length is complete:
        // 260 retries with 520.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= 32768)
            break;
        path.resize(path.size() * 2);
    }
    return argumentZero != nullptr ? argumentZero : "";
}

#else

std::string ProgramFilePath(const char* argumentZero) {
    return argumentZero != nullptr ? argumentZero : "";
}

#endif
