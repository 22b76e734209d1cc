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
    std::uint32_t addressTag = 0;  // 0: the slot is free
    std::uint32_t networkTag = 0;
    std::uint32_t minute = 0;
    std::uint32_t count = 0;
};

// Who a change is counted for: the client and the network it belongs to,
// each as the tagged bytes that are hashed (see CountedAddressHash).
struct CountedParty {
    std::array<unsigned char, 9> client{};
    std::size_t clientLength = 0;  // 0: a text that is no address
    std::array<unsigned char, 8> network{};
    std::size_t networkLength = 0;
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

// Where an IPv6 address carries an IPv4 client's address in its last four
// bytes: the IPv4-mapped form a dual-stack server names it by
// (::ffff:a.b.c.d), the well-known prefix of the translators that let IPv6
// clients reach IPv4 servers and back (64:ff9b::/96, RFC 6052), and the old
// IPv4-compatible form (::a.b.c.d, but :: and ::1, which are no IPv4
// client).
bool CarriesIPv4(const std::array<unsigned char, 16>& binary) {
    constexpr std::array<unsigned char, 12> mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    constexpr std::array<unsigned char, 12> translated{0, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    constexpr std::array<unsigned char, 12> compatible{};
    if (std::memcmp(binary.data(), mapped.data(), mapped.size()) == 0 ||
        std::memcmp(binary.data(), translated.data(), translated.size()) == 0)
        return true;
    return std::memcmp(binary.data(), compatible.data(), compatible.size()) == 0 &&
           (binary[12] | binary[13] | binary[14]) != 0;
}

// The client an address is counted as and its network: an IPv4 client by
// its address and its /24, an IPv6 client by its /64, the network a single
// subscriber is given, and its /48, a site's.
CountedParty CountedPartyOf(std::string_view address) {
    CountedParty party;
    std::array<char, AddressTextCapacity> text{};
    if (address.size() >= text.size())
        return party;
    std::memcpy(text.data(), address.data(), address.size());
    std::array<unsigned char, 16> binary{};
    const unsigned char* ipv4 = nullptr;
    const AddressFamily family = ParseAddressText(text.data(), binary);
    if (family == AddressFamily::Version4) {
        ipv4 = binary.data();
    } else if (family != AddressFamily::Version6) {
        return party;
    } else if (CarriesIPv4(binary)) {
        ipv4 = binary.data() + 12;
    }
    if (ipv4 != nullptr) {
        party.client[0] = 4;
        std::memcpy(party.client.data() + 1, ipv4, 4);
        party.clientLength = 5;
        party.network[0] = 'n';
        party.network[1] = 4;
        std::memcpy(party.network.data() + 2, ipv4, 3);
        party.networkLength = 5;
        return party;
    }
    party.client[0] = 6;
    std::memcpy(party.client.data() + 1, binary.data(), 8);
    party.clientLength = 9;
    party.network[0] = 'n';
    party.network[1] = 6;
    std::memcpy(party.network.data() + 2, binary.data(), 6);
    party.networkLength = 8;
    return party;
}

std::uint32_t CurrentMinute() {
    return static_cast<std::uint32_t>(std::time(nullptr) / 60);
}

CountSlot DecodeSlot(const unsigned char* bytes) {
    return {static_cast<std::uint32_t>(ReadLittleEndian(bytes, 4)),
            static_cast<std::uint32_t>(ReadLittleEndian(bytes + 4, 4)),
            static_cast<std::uint32_t>(ReadLittleEndian(bytes + 8, 4)),
            static_cast<std::uint32_t>(ReadLittleEndian(bytes + 12, 4))};
}

std::array<unsigned char, CountSlotBytes> EncodeSlot(const CountSlot& slot) {
    std::array<unsigned char, CountSlotBytes> bytes{};
    WriteLittleEndian(bytes.data(), slot.addressTag, 4);
    WriteLittleEndian(bytes.data() + 4, slot.networkTag, 4);
    WriteLittleEndian(bytes.data() + 8, slot.minute, 4);
    WriteLittleEndian(bytes.data() + 12, slot.count, 4);
    return bytes;
}

// The slot a change is counted in: the client's own; else its network's,
// counted in this minute, which the network's other clients in the bucket
// share; else the first one free or last counted in an earlier minute;
// else none: every slot is another network's this minute. So a network
// holds one slot of a bucket at most, and a client of another network
// finds a slot unless seven other networks hold the bucket's others.
std::optional<std::uint32_t> ChooseSlot(const BucketBytes& bucket, const CountSlot& wanted) {
    std::optional<std::uint32_t> network;
    std::optional<std::uint32_t> unused;
    for (std::uint32_t i = 0; i < CountSlotsPerBucket; ++i) {
        const CountSlot slot = DecodeSlot(bucket.data() + i * CountSlotBytes);
        const bool current = slot.addressTag != 0 && slot.minute == wanted.minute;
        if (slot.addressTag == wanted.addressTag && slot.networkTag == wanted.networkTag)
            return i;
        if (!network && current && slot.networkTag == wanted.networkTag)
            network = i;
        if (!unused && !current)
            unused = i;
    }
    return network ? network : unused;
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

CountedChange Unusable(const CountFiles& path, std::string_view message, FailureCause cause = {}) {
    return {ChangeCount::NotCounted,
            StoreResult::FailedOn(path.log.data(), path.counts.data(), message, cause)};
}

// Counts the change in the hash's bucket, which is locked (waiting up to
// the deadline) while it is read and one slot of it rewritten.
CountedChange CountInBucket(FileHandle& file, const CountFiles& path, const CountKey& key,
                            std::string_view address, std::uint32_t limitPerMinute,
                            Deadline deadline) {
    const std::uint64_t hash = CountedAddressHash(key, address);
    const std::uint32_t bucketOffset = CountHeaderBytes + CountBucketOf(hash) * CountBucketBytes;
    if (!LockFileRangeWaiting(file, bucketOffset, CountBucketBytes, deadline))
        return Unusable(path, LockErrorMessage, SystemCause("lock"));
    // The bucket is this run's under its lock: what other handles lock
    // elsewhere in the file does not matter to the read or the write.
    BucketBytes bucket{};
    std::uint32_t transferred = 0;
    file.position = bucketOffset;
    if (!ReadStoreFile(file, bucket.data(), CountBucketBytes, transferred, LockedBytes::Ignore))
        return Unusable(path, ReadErrorMessage, SystemCause("read"));
    const CountSlot wanted{CountedAddressTag(hash), CountedNetworkTag(key, address),
                           CurrentMinute(), 0};
    const std::optional<std::uint32_t> index = ChooseSlot(bucket, wanted);
    if (!index)
        return {ChangeCount::OverLimit, {}};
    CountSlot slot = DecodeSlot(bucket.data() + *index * CountSlotBytes);
    if (slot.networkTag != wanted.networkTag || slot.minute != wanted.minute)
        slot = wanted;
    if (slot.count >= limitPerMinute)
        return {ChangeCount::OverLimit, {}};
    ++slot.count;
    const auto bytes = EncodeSlot(slot);
    file.position = bucketOffset + *index * CountSlotBytes;
    if (!WriteStoreFile(file, bytes.data(), CountSlotBytes, WrittenBytes::LockedByThisHandle))
        return Unusable(path, WriteErrorMessage, SystemCause("write"));
    return {ChangeCount::Counted, {}};
}

}  // namespace

std::uint64_t CountedAddressHash(const CountKey& key, std::string_view address) {
    const CountedParty party = CountedPartyOf(address);
    const std::uint64_t hash =
        party.clientLength != 0
            ? SipHash24(key, party.client.data(), party.clientLength)
            : SipHash24(key, reinterpret_cast<const unsigned char*>(address.data()),
                        address.size());
    return hash != 0 ? hash : 1;  // 0 marks a free slot
}

std::uint32_t CountedAddressTag(std::uint64_t hash) {
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    return tag != 0 ? tag : 1;  // 0 marks a free slot
}

std::uint32_t CountedNetworkTag(const CountKey& key, std::string_view address) {
    const CountedParty party = CountedPartyOf(address);
    // A text that is no address is a network of its own.
    const std::uint64_t hash = party.networkLength != 0
                                   ? SipHash24(key, party.network.data(), party.networkLength)
                                   : CountedAddressHash(key, address);
    return static_cast<std::uint32_t>(hash);
}

CountedChange CountChange(const TableFiles& files, std::string_view address,
                          std::uint32_t limitPerMinute, LockWaitAllowance& allowance) {
    if (!files.NamesFiles())
        return {ChangeCount::NotCounted, {}};  // no program path: nothing beside it
    const CountFiles path{files.Path(beside::ChangeCounts), files.Path(beside::ErrorLog)};
    FileHandle file = OpenOrCreatePrivateFile(path.counts.data(), CountFileBytes);
    if (!file.IsOpen())
        return Unusable(path, CantAppendMessage, SystemCause("open"));

    const auto deadline = allowance.Deadline();
    CountKey key{};
    if (const Failure failure = TakeCountKey(file, deadline, key); !failure.empty())
        return Unusable(path, failure);
    // Closing the file releases the header's lock and the bucket's.
    return CountInBucket(file, path, key, address, limitPerMinute, deadline);
}
