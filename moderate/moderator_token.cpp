#include "moderate/moderator_token.h"

#include <chrono>

#include "platform/file_locks.h"
#include "store/entry_mark.h"
#include "store/file_access.h"
#include "store/keyed_hash.h"

namespace {

std::uint64_t Hash(const HashKey& key, std::string_view text) {
    return SipHash24(key, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// The marks' key is never used as it is: the page's key is made from it
// with texts no mark is made of, so no token is an entry's mark.
HashKey PageKey(const HashKey& markKey) {
    HashKey key{};
    const std::uint64_t low = Hash(markKey, "moderation page key, first half");
    const std::uint64_t high = Hash(markKey, "moderation page key, second half");
    for (std::size_t i = 0; i < 8; ++i) {
        key[i] = static_cast<unsigned char>(low >> (8 * i));
        key[8 + i] = static_cast<unsigned char>(high >> (8 * i));
    }
    return key;
}

}  // namespace

std::optional<std::string> ModeratorToken(const Table& table, std::string_view moderator) {
    HashKey markKey{};
    // No token without the key; its failure is logged here.
    if (StoreResult read =
            ReadEntryMarkKey(table, std::chrono::steady_clock::now() + StoreLockWait, markKey);
        !read) {
        LogFailure(read);
        return std::nullopt;
    }
    const std::uint64_t hash = Hash(PageKey(markKey), moderator);
    constexpr char digits[] = "0123456789abcdef";
    std::string token(16, '0');
    for (std::size_t i = 0; i < 16; ++i) token[i] = digits[(hash >> (60 - 4 * i)) & 0xF];
    return token;
}

bool SameToken(std::string_view given, std::string_view expected) {
    if (given.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
    return difference == 0;
}
