/*
 * Derives a short keyed hash from an entry's values and keeps the key in a small file beside the
 * table. ReadEntryMarkKey opens or creates that file, and TakeKey loads the key from it, or makes
 * one, under a lock on its bytes. The caller then hands the key to EntryMark for each entry, so
 * marks compare equal only while the same key stays in the file.
 */
#include "store/entry_mark.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "platform/file_locks.h"
#include "platform/file_owner.h"
#include "platform/private_file.h"
#include "platform/store_file.h"
#include "store/file_access.h"
#include "store/table.h"
#include "store/table_files.h"
#include "text/ascii_text.h"

namespace {

constexpr std::string_view KeySignature = "Marrowby KEY v1\n";
// The 16 signature bytes and the 16 key bytes right behind them.
constexpr std::uint32_t KeyFileBytes = 32;
using KeyFileImage = std::array<unsigned char, KeyFileBytes>;

bool ReadImage(FileHandle& file, KeyFileImage& image) {
    // Cleared first, so bytes a short or new file does not supply are zeros, not those of an
    // earlier read.
    image.fill(0);
    std::uint32_t transferred = 0;
    file.position = 0;
    return ReadStoreFile(file, image.data(), KeyFileBytes, transferred, LockedBytes::Ignore);
}

bool HasSignature(const KeyFileImage& image) {
    return std::memcmp(image.data(), KeySignature.data(), KeySignature.size()) == 0;
}

// A key file root made would be closed to the guestbook's own account.
void HandToTableOwner(const Table& table, const FileHandle& file) {
    HandToOwnerOf(table.handle, file);
}

// Returns an empty text on success, otherwise the message for the error log. The usual path takes
// only a shared lock, so runs that find a key read it side by side.
std::string_view TakeKey(FileHandle& file, std::chrono::steady_clock::time_point deadline,
                         HashKey& key) {
    KeyFileImage image{};
    if (!ShareFileRangeWaiting(file, 0, KeyFileBytes, deadline))
        return LockErrorMessage;
    if (!ReadImage(file, image))
        return ReadErrorMessage;
    if (!HasSignature(image)) {
        // Runs that find no key queue for the file alone; the first makes
        // it, the others read it when their turn comes.
        if (!UnshareFileRange(file, 0, KeyFileBytes) ||
            !LockFileRangeWaiting(file, 0, KeyFileBytes, deadline))
            return LockErrorMessage;
        // Read again, because another run may have stored its key while this one waited;
        // overwriting it would void marks already given out.
        if (!ReadImage(file, image))
            return ReadErrorMessage;
        if (!HasSignature(image)) {
            HashKey made{};
            if (!MakeHashKey(made))
                return WriteErrorMessage;
            std::memcpy(image.data(), KeySignature.data(), KeySignature.size());
            std::memcpy(image.data() + KeySignature.size(), made.data(), made.size());
            file.position = 0;
            // Flushed before the key is used, so no mark is given under a key not yet on disk.
            if (!WriteStoreFile(file, image.data(), KeyFileBytes,
                                WrittenBytes::LockedByThisHandle) ||
                !FlushStoreFile(file))
                return WriteErrorMessage;
        }
    }
    std::memcpy(key.data(), image.data() + KeySignature.size(), key.size());
    return {};
}

}  // namespace

StoreResult ReadEntryMarkKey(const Table& table, std::chrono::steady_clock::time_point deadline,
                             HashKey& key) {
    const FilePath path = table.files.Path(beside::MarkKey);
    const FilePath log = table.files.Path(beside::ErrorLog);
    FileHandle file = OpenOrCreatePrivateFile(path.data(), 0);
    if (!file.IsOpen())
        return StoreResult::FailedOn(log.data(), path.data(), CantAppendMessage);
    HandToTableOwner(table, file);
    // Closing the file lets its lock go.
    if (const std::string_view failure = TakeKey(file, deadline, key); !failure.empty())
        return StoreResult::FailedOn(log.data(), path.data(), failure);
    return StoreResult::Done();
}

std::string EntryMark(const HashKey& key, const GuestEntry& entry) {
    std::string values;
    // The zero byte keeps neighbouring values apart: "ab" then "c" hashes differently from "a"
    // then "bc".
    for (std::uint16_t field = DateField; field <= PasswordField; ++field) {
        values += WithoutTrailingBlanks(FieldValue(entry, field));
        values += '\0';
    }
    const std::uint64_t hash =
        SipHash24(key, reinterpret_cast<const unsigned char*>(values.data()), values.size());
    std::array<char, EntryMarkDigits + 1> text{};
    // Padded with zeros to the full width, so a low half of 0x2a gives "0000002a", which
    // IsEntryMark accepts.
    std::snprintf(text.data(), text.size(), "%08x", static_cast<unsigned>(hash & 0xFFFFFFFFu));
    return text.data();
}

bool IsEntryMark(std::string_view text) {
    return text.size() == EntryMarkDigits &&
           text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}
