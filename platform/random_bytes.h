// Bytes from the system's random source, for keys no other account can
// guess: getrandom on Linux, BCryptGenRandom with the system's preferred
// generator on Windows.
#pragma once

#include <cstddef>

// False when the system could not give all count bytes.
[[nodiscard]] bool FillRandomBytes(unsigned char* bytes, std::size_t count);
