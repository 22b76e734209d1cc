// Whether this build runs under AddressSanitizer, for the few checks that
// cannot hold there: freed memory is held back on purpose (so a process
// grows whatever it does), and a sanitized program traced call by call
// takes a second a run. The plain build runs those checks.
#pragma once

constexpr bool SanitizedBuild() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}
