// Built into every program and test of a sanitizer build, and only there.
//
// The tests pin the clock by preloading libfaketime, which looks up the
// real clock functions the first time one is called, and that look-up
// allocates. AddressSanitizer's allocator reads the clock while it holds its
// own lock, to time when it next hands memory back to the system; a run
// whose first clock reading happens there waits on itself for ever. Never
// handing memory back (a run lives for one request) means the allocator
// never reads the clock.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1";
}
