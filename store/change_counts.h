// How many changes each client address has made this minute, kept in a
// small file of fixed size beside the table, named like it with ".LIM"
// (marrowby.LIM beside marrowby.DBF).
//
// The file is a hash table of CountBuckets buckets of CountSlotsPerBucket
// slots, 16 bytes a slot, little-endian:
//   bytes 0-7    the address's 64-bit FNV-1a hash (0: the slot is free);
//                the address itself is never stored
//   bytes 8-11   the minute counted, in minutes since 1970-01-01 00:00 UTC
//   bytes 12-15  the changes counted in that minute
// An address lives in the bucket its hash names; the bucket's 128 bytes are
// locked (waiting within the run's one lock allowance) while it is read and
// one slot of it rewritten, so runs for addresses in other buckets never
// wait for each other. A missing or short file reads as free slots, and whatever bytes it
// holds can at worst miscount one minute. The counts are not flushed to
// disk: after a crash the limit starts the minute afresh, which is harmless.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"

inline constexpr std::uint32_t CountSlotBytes = 16;
inline constexpr std::uint32_t CountSlotsPerBucket = 8;
inline constexpr std::uint32_t CountBuckets = 128;
inline constexpr std::uint32_t CountBucketBytes = CountSlotBytes * CountSlotsPerBucket;
inline constexpr std::uint32_t CountFileBytes = CountBucketBytes * CountBuckets;

enum class ChangeCount : std::uint8_t {
    Counted,     // within the limit, and counted
    OverLimit,   // the address has made limitPerMinute changes this minute
    NotCounted,  // the counts file could not be used; logged, and let through
};

// Counts one change by the client at address (not empty) in the current
// minute, unless it has already made limitPerMinute (at least 1) changes
// in it. A counts file that cannot be opened, locked, read or written
// leaves a store message in the error log and lets the change through:
// the guestbook goes on taking entries without its limit rather than
// refusing every visitor because of a file beside it. The bucket's lock is
// waited for within the run's allowance, the same one every other wait of
// the run draws on.
[[nodiscard]] ChangeCount CountChange(std::string_view address, std::uint32_t limitPerMinute,
                                      LockWaitAllowance& allowance);
