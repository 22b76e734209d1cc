// SipHash-2-4 (Aumasson and Bernstein), the keyed hash made for tables that
// outsiders fill: without the key, which inputs share a value cannot be
// told. The change counts place addresses with it, and the moderation page
// signs its forms with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using HashKey = std::array<unsigned char, 16>;

std::uint64_t SipHash24(const HashKey& key, const unsigned char* bytes, std::size_t length);
