/*
 * Computes a 64-bit keyed hash of a byte string and draws fresh keys for it. The 16-byte key seeds
 * four words of state, the input is mixed in eight bytes at a time, and four closing rounds fold
 * the state into one number. The same key and bytes give the same hash on any machine.
 */
#include "store/keyed_hash.h"

#include <bit>

#include "platform/random_bytes.h"

namespace {

// Starting at the highest byte puts bytes[0] lowest whatever the host's byte order: 01 02 with
// count 2 gives 0x0201.
std::uint64_t ReadLittleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void SipRound(std::array<std::uint64_t, 4>& v) {
    v[0] += v[1];
    v[1] = std::rotl(v[1], 13) ^ v[0];
    v[0] = std::rotl(v[0], 32);
    v[2] += v[3];
    v[3] = std::rotl(v[3], 16) ^ v[2];
    v[0] += v[3];
    v[3] = std::rotl(v[3], 21) ^ v[0];
    v[2] += v[1];
    v[1] = std::rotl(v[1], 17) ^ v[2];
    v[2] = std::rotl(v[2], 32);
}

}  // namespace

std::uint64_t SipHash24(const HashKey& key, const unsigned char* bytes, std::size_t length) {
    const std::uint64_t k0 = ReadLittleEndian(key.data(), 8);
    const std::uint64_t k1 = ReadLittleEndian(key.data() + 8, 8);
    std::array<std::uint64_t, 4> v{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull,
                                   k0 ^ 0x6c7967656e657261ull, k1 ^ 0x7465646279746573ull};
    const auto compress = [&v](std::uint64_t word) {
        v[3] ^= word;
        SipRound(v);
        SipRound(v);
        v[0] ^= word;
    };
    const std::size_t whole = length - length % 8;
    for (std::size_t i = 0; i < whole; i += 8) compress(ReadLittleEndian(bytes + i, 8));
    // The closing word carries the length modulo 256 in its top byte and the zero to seven
    // leftover bytes below it. Length 11 takes one whole word, then 11 << 56 with bytes 8 to 10
    // beneath; length 8 leaves the length alone.
    std::uint64_t last = static_cast<std::uint64_t>(length) << 56;
    for (std::size_t i = whole; i < length; ++i)
        last |= static_cast<std::uint64_t>(bytes[i]) << (8 * (i - whole));
    compress(last);
    v[2] ^= 0xff;
    for (int round = 0; round < 4; ++round) SipRound(v);
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

bool MakeHashKey(HashKey& key) {
    return FillRandomBytes(key.data(), key.size());
}
