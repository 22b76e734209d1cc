#include "store/change_counts.h"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/address_text.h"
#include "platform/file_locks.h"
#include "platform/private_file.h"
#include "platform/store_file.h"
#include "store/file_access.h"
#include "store/keyed_hash.h"
#include "store/table_files.h"

namespace {

struct CountSlot {
    std::uint64_t addressHash = 0;
    std::uint32_t minute = 0;
    std::uint32_t count = 0;
};

using HeaderBytes = std::array<unsigned char, CountHeaderBytes>;
using BucketBytes = std::array<unsigned char, CountBucketBytes>;
using CountPath = FilePath;

// The counts file and the error log its failures go to, both beside the
// table.
struct CountFiles {
    CountPath counts{};
    CountPath log{};
};
using Deadline = std::chrono::steady_clock::time_point;
// A store message naming what went wrong; empty when nothing did.
using Failure = std::string_view;

constexpr std::uint32_t KeyOffset = 16;

std::uint64_t ReadLittleEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

void WriteLittleEndian(unsigned char* bytes, std::uint64_t value, int count) {
    for (int i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The network an address is counted as, tagged with its family (see
// CountedAddressHash); its length, or 0 for a text that is no address.
std::size_t CountedNetwork(std::string_view address, std::array<unsigned char, 9>& network) {
    std::array<char, AddressTextCapacity> text{};
    if (address.size() >= text.size())
        return 0;
    std::memcpy(text.data(), address.data(), address.size());
    std::array<unsigned char, 16> binary{};
    const AddressFamily family = ParseAddressText(text.data(), binary);
    if (family == AddressFamily::Version4) {
        network[0] = 4;
        std::memcpy(network.data() + 1, binary.data(), 4);
        return 5;
    }
    if (family != AddressFamily::Version6)
        return 0;
    // A server listening on both families may name an IPv4 client so.
    constexpr std::array<unsigned char, 12> mappedPrefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(binary.data(), mappedPrefix.data(), mappedPrefix.size()) == 0) {
        network[0] = 4;
        std::memcpy(network.data() + 1, binary.data() + 12, 4);
        return 5;
    }
    network[0] = 6;
    std::memcpy(network.data() + 1, binary.data(), 8);
    return 9;
}

std::uint32_t CurrentMinute() {
    return static_cast<std::uint32_t>(std::time(nullptr) / 60);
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

// The address's own slot; else the first one free or last counted in an
// earlier minute; else none: every slot is another address's this minute.
std::optional<std::uint32_t> ChooseSlot(const BucketBytes& bucket, std::uint64_t hash,
                                        std::uint32_t minute) {
    std::optional<std::uint32_t> unused;
    for (std::uint32_t i = 0; i < CountSlotsPerBucket; ++i) {
        const CountSlot slot = DecodeSlot(bucket.data() + i * CountSlotBytes);
        if (slot.addressHash == hash)
            return i;
        if (!unused && (slot.addressHash == 0 || slot.minute != minute))
            unused = i;
    }
    return unused;
}

// A file shorter than the header reads as zeros, which is no signature.
Failure ReadHeader(FileHandle& file, HeaderBytes& header) {
    header.fill(0);
    std::uint32_t transferred = 0;
    file.position = 0;
    if (!ReadStoreFile(file, header.data(), CountHeaderBytes, transferred, LockedBytes::Ignore))
        return ReadErrorMessage;
    return {};
}

bool HasSignature(const HeaderBytes& header) {
    return std::memcmp(header.data(), CountFileSignature.data(), CountFileSignature.size()) == 0;
}

// The whole file afresh: the header with a new key, and every slot free.
// The counts of the layout it replaces are dropped with it.
Failure BuildCountFile(FileHandle& file, CountKey& key) {
    if (!MakeHashKey(key))
        return WriteErrorMessage;
    std::array<unsigned char, CountFileBytes> image{};
    std::memcpy(image.data(), CountFileSignature.data(), CountFileSignature.size());
    std::memcpy(image.data() + KeyOffset, key.data(), key.size());
    file.position = 0;
    if (!WriteStoreFile(file, image.data(), CountFileBytes))
        return WriteErrorMessage;
    return {};
}

// The file's key, with the header then held shared for the rest of the
// count, or alone by the run that had to build the file. Runs that find no
// signature queue for the header alone; the first builds the file, and
// the others find its key when their turn comes.
Failure TakeCountKey(FileHandle& file, Deadline deadline, CountKey& key) {
    if (!ShareFileRangeWaiting(file, 0, CountHeaderBytes, deadline))
        return LockErrorMessage;
    HeaderBytes header{};
    if (const Failure failure = ReadHeader(file, header); !failure.empty())
        return failure;
    if (!HasSignature(header)) {
        if (!UnshareFileRange(file, 0, CountHeaderBytes) ||
            !LockFileRangeWaiting(file, 0, CountHeaderBytes, deadline)) {
            return LockErrorMessage;
        }
        if (const Failure failure = ReadHeader(file, header); !failure.empty())
            return failure;
        if (!HasSignature(header))
            return BuildCountFile(file, key);
    }
    std::memcpy(key.data(), header.data() + KeyOffset, key.size());
    return {};
}

ChangeCount Unusable(const CountFiles& path, std::string_view message) {
    LogFileErrorTo(path.log.data(), path.counts.data(), message);
    return ChangeCount::NotCounted;
}

// Counts the change in the hash's bucket, which is locked (waiting up to
// the deadline) while it is read and one slot of it rewritten.
ChangeCount CountInBucket(FileHandle& file, const CountFiles& path, std::uint64_t hash,
                          std::uint32_t limitPerMinute, Deadline deadline) {
    const std::uint32_t bucketOffset = CountHeaderBytes + CountBucketOf(hash) * CountBucketBytes;
    if (!LockFileRangeWaiting(file, bucketOffset, CountBucketBytes, deadline))
        return Unusable(path, LockErrorMessage);
    // The bucket is this run's under its lock: what other handles lock
    // elsewhere in the file does not matter to the read or the write.
    BucketBytes bucket{};
    std::uint32_t transferred = 0;
    file.position = bucketOffset;
    if (!ReadStoreFile(file, bucket.data(), CountBucketBytes, transferred, LockedBytes::Ignore))
        return Unusable(path, ReadErrorMessage);
    const std::uint32_t minute = CurrentMinute();
    const std::optional<std::uint32_t> index = ChooseSlot(bucket, hash, minute);
    if (!index)
        return ChangeCount::OverLimit;
    CountSlot slot = DecodeSlot(bucket.data() + *index * CountSlotBytes);
    if (slot.addressHash != hash || slot.minute != minute)
        slot = {hash, minute, 0};
    if (slot.count >= limitPerMinute)
        return ChangeCount::OverLimit;
    ++slot.count;
    const auto bytes = EncodeSlot(slot);
    file.position = bucketOffset + *index * CountSlotBytes;
    if (!WriteStoreFile(file, bytes.data(), CountSlotBytes, WrittenBytes::LockedByThisHandle))
        return Unusable(path, WriteErrorMessage);
    return ChangeCount::Counted;
}

}  // namespace

std::uint64_t CountedAddressHash(const CountKey& key, std::string_view address) {
    std::array<unsigned char, 9> network{};
    const std::size_t length = CountedNetwork(address, network);
    const std::uint64_t hash =
        length != 0 ? SipHash24(key, network.data(), length)
                    : SipHash24(key, reinterpret_cast<const unsigned char*>(address.data()),
                                address.size());
    return hash != 0 ? hash : 1;  // 0 marks a free slot
}

ChangeCount CountChange(const TableFiles& files, std::string_view address,
                        std::uint32_t limitPerMinute, LockWaitAllowance& allowance) {
    if (!files.NamesFiles())
        return ChangeCount::NotCounted;  // no program path: nothing beside it
    const CountFiles path{files.Path(beside::ChangeCounts), files.Path(beside::ErrorLog)};
    FileHandle file = OpenOrCreatePrivateFile(path.counts.data(), CountFileBytes);
    if (!file.IsOpen())
        return Unusable(path, CantAppendMessage);

    const auto deadline = allowance.Deadline();
    CountKey key{};
    if (const Failure failure = TakeCountKey(file, deadline, key); !failure.empty())
        return Unusable(path, failure);
    // Closing the file releases the header's lock and the bucket's.
    return CountInBucket(file, path, CountedAddressHash(key, address), limitPerMinute, deadline);
}
