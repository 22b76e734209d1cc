// SipHash-2-4 (Aumasson and Bernstein), the keyed hash the store uses where
// outsiders choose what is hashed: the change counts' buckets, the marks of
// held entries. Without the key, nobody can pick inputs whose hashes meet.
// The keys are 16 random bytes kept in a file of the guestbook's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

using HashKey = std::array<unsigned char, 16>;

std::uint64_t SipHash24(const HashKey& key, const unsigned char* bytes, std::size_t length);

// 16 random bytes from the kernel. False when it gives none.
[[nodiscard]] bool MakeHashKey(HashKey& key);
