// How many changes each client address has made this minute, kept in a
// small file of fixed size beside the table, named like it with ".LIM"
// (marrowby.LIM beside marrowby.DBF).
//
// The file is a header of CountHeaderBytes and then a hash table of
// CountBuckets buckets of CountSlotsPerBucket slots, little-endian:
//   header bytes 0-15   CountFileSignature, which names this layout
//   header bytes 16-31  the hash key: 16 random bytes, made when the file is
//                       built and kept for its life
//   header bytes 32-127 zero
//   a slot, 16 bytes:
//     bytes 0-3    the client's tag, 32 bits of its keyed hash (0: the slot
//                  is free); the address itself is never stored
//     bytes 4-7    the tag of the client's network, 32 bits of the keyed
//                  hash of its /24 (IPv4) or /48 (IPv6)
//     bytes 8-11   the minute counted, in minutes since 1970-01-01 00:00 UTC
//     bytes 12-15  the changes counted in that minute
//
// A client lives in the bucket its hash names. The hash is SipHash-2-4
// under the file's own key, so nobody who cannot read the file can pick
// addresses that share a bucket. A slot counted in the current minute
// belongs to its client until the minute is over: a client that finds
// every slot of its bucket taken this minute is refused as over the limit,
// never let in by pushing another client's count out. An IPv4 client is
// counted by its address (also when an IPv6 server names it by an
// IPv4-mapped, translated or IPv4-compatible address), an IPv6 client by
// its /64 prefix, the network a single subscriber is given.
//
// One network holds one slot of a bucket at most: a client whose network
// already holds another slot of its bucket this minute is counted in that
// slot, shared by the network's clients there. So one network, however many
// addresses it has, takes an eighth of the slots at most and its changes a
// minute are held to the limit a bucket, while every client of another
// network finds its bucket with seven slots for the other networks.
//
// Every run holds the header under a shared lock while it counts, and its
// bucket's 128 bytes under an exclusive one while it reads them and
// rewrites one slot, so runs for addresses in other buckets never wait for
// each other. A file that does not start with the signature (a new one, a
// short one, one of an earlier layout) is built afresh with a new key under
// an exclusive lock of the header, which no run counting at that moment
// holds. Whatever else the file holds can at worst miscount a minute. The
// counts are not flushed to disk: after a crash the limit starts the minute
// afresh, or the file is built again, which is harmless.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"
#include "store/keyed_hash.h"
#include "store/store_result.h"

inline constexpr std::string_view CountFileSignature = "Marrowby LIM v3\n";
inline constexpr std::uint32_t CountHeaderBytes = 128;

class TableFiles;

inline constexpr std::uint32_t CountSlotBytes = 16;
inline constexpr std::uint32_t CountSlotsPerBucket = 8;
inline constexpr std::uint32_t CountBuckets = 128;
inline constexpr std::uint32_t CountBucketBytes = CountSlotBytes * CountSlotsPerBucket;
inline constexpr std::uint32_t CountFileBytes = CountHeaderBytes + CountBucketBytes * CountBuckets;

// The key as the file keeps it, bytes 16 to 31 of the header.
using CountKey = HashKey;

enum class ChangeCount : std::uint8_t {
    Counted,     // within the limit, and counted
    OverLimit,   // limitPerMinute changes this minute, or no slot free for it
    NotCounted,  // the counts file could not be used: let through
};

// What counting a change came to, with the counts file's failure when it
// was not counted, for the caller that lets the change through to log.
struct CountedChange {
    ChangeCount count = ChangeCount::NotCounted;
    StoreResult failure;

    friend bool operator==(const CountedChange& counted, ChangeCount wanted) {
        return counted.count == wanted;
    }
};

// Counts one change by the client at address (not empty) in the current
// minute, unless it has already made limitPerMinute (at least 1) changes
// in it. A counts file that cannot be opened, locked, read or written
// leaves the change NotCounted, with the failure whose entry goes in the
// error log: the guestbook goes on taking entries without its limit rather
// than refusing every visitor because of a file beside it.
// The bucket's and the header's locks are waited for within the run's
// allowance, the same one every other wait of the run draws on.
// The counts file and the error log are the ones beside site.
[[nodiscard]] CountedChange CountChange(const TableFiles& files, std::string_view address,
                                        std::uint32_t limitPerMinute, LockWaitAllowance& allowance);

// The hash an address is counted under with key (never 0): IPv4 addresses
// one by one (an IPv6 address that carries an IPv4 client's, as the IPv4
// address it carries),
// IPv6 addresses by their first 64 bits, however either is written; any
// other text as it stands. It is SipHash-2-4 of the byte 4 and the four
// bytes of an IPv4 address, of the byte 6 and the first eight bytes of an
// IPv6 one, or of the text's own bytes (0 taken as 1).
std::uint64_t CountedAddressHash(const CountKey& key, std::string_view address);

// The client's tag a slot keeps, from its hash (never 0).
std::uint32_t CountedAddressTag(std::uint64_t hash);

// The tag of the address's network with key: SipHash-2-4 of "n", the
// family's byte and the first three bytes of an IPv4 address or six of an
// IPv6 one (a text that is no address is a network of its own), its low 32
// bits.
std::uint32_t CountedNetworkTag(const CountKey& key, std::string_view address);

// Which bucket a hash is counted in.
constexpr std::uint32_t CountBucketOf(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash % CountBuckets);
}
