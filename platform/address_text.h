// An IP address given as text (REMOTE_ADDR) in its binary form: inet_pton
// on Linux and on Windows (ws2_32's, which needs no WSAStartup for a
// conversion).
#pragma once

#include <array>
#include <cstddef>

enum class AddressFamily : unsigned char { None, Version4, Version6 };

// Room for the longest address text and its NUL.
inline constexpr std::size_t AddressTextCapacity = 46;

// The family of the NUL-terminated text and its 4 or 16 bytes; None for a
// text that is no address.
[[nodiscard]] AddressFamily ParseAddressText(const char* text,
                                             std::array<unsigned char, 16>& binary);
