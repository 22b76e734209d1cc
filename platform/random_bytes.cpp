/*
 * Fills a caller's buffer from the system generator, in one call on Windows and in a loop
 * elsewhere.
 */
#include "platform/random_bytes.h"

#ifdef _WIN32
#include "platform/windows_api.h"
// bcrypt.h takes its types from windows.h.
#include <bcrypt.h>

bool FillRandomBytes(unsigned char* bytes, std::size_t count) {
    return ::BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count),
                             BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}

#else
#include <errno.h>
#include <sys/random.h>

bool FillRandomBytes(unsigned char* bytes, std::size_t count) {
    std::size_t made = 0;
    while (made < count) {
        const ssize_t got = ::getrandom(bytes + made, count - made, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        // getrandom may give less than asked: of 512 bytes, a first 256 makes the next call ask
        // for the other 256.
        made += static_cast<std::size_t>(got);
    }
    return true;
}

#endif
