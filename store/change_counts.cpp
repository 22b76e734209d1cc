#include "store/change_counts.h"

#include <array>
#include <chrono>
#include <ctime>

#include "platform/file_locks.h"
#include "platform/private_file.h"
#include "platform/store_file.h"
#include "store/file_access.h"
#include "store/program_path.h"

namespace {

struct CountSlot {
    std::uint64_t addressHash = 0;
    std::uint32_t minute = 0;
    std::uint32_t count = 0;
};

using BucketBytes = std::array<unsigned char, CountBucketBytes>;
using CountPath = std::array<char, PathCapacity + 1>;

// FNV-1a: spreads addresses that differ in one digit over the buckets.
// 0 marks a free slot, so no address hashes to it.
std::uint64_t HashAddress(std::string_view address) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : address) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash != 0 ? hash : 1;
}

std::uint32_t CurrentMinute() {
    return static_cast<std::uint32_t>(std::time(nullptr) / 60);
}

std::uint64_t ReadLittleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void WriteLittleEndian(unsigned char* bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

CountSlot DecodeSlot(const unsigned char* bytes) {
    return {ReadLittleEndian(bytes, 8), static_cast<std::uint32_t>(ReadLittleEndian(bytes + 8, 4)),
            static_cast<std::uint32_t>(ReadLittleEndian(bytes + 12, 4))};
}

std::array<unsigned char, CountSlotBytes> EncodeSlot(const CountSlot& slot) {
    std::array<unsigned char, CountSlotBytes> bytes{};
    WriteLittleEndian(bytes.data(), slot.addressHash, 8);
    WriteLittleEndian(bytes.data() + 8, slot.minute, 4);
    WriteLittleEndian(bytes.data() + 12, slot.count, 4);
    return bytes;
}

// The address's own slot; else a slot last used in an earlier minute (or
// never); else, with the bucket full of addresses counted this minute, the
// one with the fewest changes, so the busiest addresses stay counted.
std::uint32_t ChooseSlot(const BucketBytes& bucket, std::uint64_t hash, std::uint32_t minute) {
    std::uint32_t chosen = 0;
    bool chosenIsStale = false;
    std::uint32_t fewest = UINT32_MAX;
    for (std::uint32_t i = 0; i < CountSlotsPerBucket; ++i) {
        const CountSlot slot = DecodeSlot(bucket.data() + i * CountSlotBytes);
        if (slot.addressHash == hash)
            return i;
        const bool stale = slot.addressHash == 0 || slot.minute != minute;
        if (stale && !chosenIsStale) {
            chosen = i;
            chosenIsStale = true;
        } else if (!chosenIsStale && slot.count < fewest) {
            chosen = i;
            fewest = slot.count;
        }
    }
    return chosen;
}

ChangeCount Unusable(const CountPath& path, std::string_view message) {
    LogFileErrorAt(path.data(), message);
    return ChangeCount::NotCounted;
}

}  // namespace

ChangeCount CountChange(std::string_view address, std::uint32_t limitPerMinute,
                        LockWaitAllowance& allowance) {
    CountPath path{};
    BuildSiblingPath(path, ".LIM");
    if (path[0] == '\0')
        return ChangeCount::NotCounted;  // no program path: nothing beside it
    FileHandle file = OpenOrCreatePrivateFile(path.data(), CountFileBytes);
    if (!file.IsOpen())
        return Unusable(path, CantAppendMessage);

    const std::uint64_t hash = HashAddress(address);
    const std::uint32_t bucketOffset =
        static_cast<std::uint32_t>(hash % CountBuckets) * CountBucketBytes;
    // Tried once before the allowance is drawn on, so a run that meets no
    // other run's lock here does not start its clock.
    if (!LockFileRange(file, bucketOffset, CountBucketBytes) &&
        !LockFileRangeWaiting(file, bucketOffset, CountBucketBytes, allowance.Deadline()))
        return Unusable(path, LockErrorMessage);

    // The bucket is this run's under its lock: what other handles lock
    // elsewhere in the file does not matter to the read. A file shorter than
    // the bucket reads as zeros, free slots.
    BucketBytes bucket{};
    std::uint32_t transferred = 0;
    file.position = bucketOffset;
    if (!ReadStoreFile(file, bucket.data(), CountBucketBytes, transferred, LockedBytes::Ignore))
        return Unusable(path, ReadErrorMessage);
    const std::uint32_t minute = CurrentMinute();
    const std::uint32_t index = ChooseSlot(bucket, hash, minute);
    CountSlot slot = DecodeSlot(bucket.data() + index * CountSlotBytes);
    if (slot.addressHash != hash || slot.minute != minute)
        slot = {hash, minute, 0};
    if (slot.count >= limitPerMinute)
        return ChangeCount::OverLimit;
    ++slot.count;
    const auto bytes = EncodeSlot(slot);
    file.position = bucketOffset + index * CountSlotBytes;
    if (!WriteStoreFile(file, bytes.data(), CountSlotBytes))
        return Unusable(path, WriteErrorMessage);
    // Closing the file releases the bucket's lock.
    return ChangeCount::Counted;
}
