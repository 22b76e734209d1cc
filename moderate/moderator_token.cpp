#include "moderate/moderator_token.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "admin/arguments.h"
#include "admin/block_list_files.h"
#include "store/keyed_hash.h"
#include "store/table_files.h"

namespace {

constexpr std::string_view PageName = "marrowby moderation page";

bool ReadKey(const BlockFiles& files, HashKey& key, bool& missing) {
    int error = 0;
    FileHandle file = OpenOwnFile(files, files.path, FileWriting::Never, error);
    missing = error == ENOENT;
    if (!file.IsOpen())
        return false;
    const ssize_t got = ::pread(file.Descriptor(), key.data(), key.size(), 0);
    return got == static_cast<ssize_t>(key.size());
}

// A new key is written into an empty file placed as the journal's is; of
// two pages that make one at once, the second's write is refused by
// O_EXCL-like placing (PlaceOwnFile keeps the first), and both then read the
// key that is there.
bool MakeKey(const BlockFiles& files) {
    const std::string own = files.path + "." + std::to_string(::getpid()) + ".new";
    ::unlink(own.c_str());
    BlockFiles made{own, files.table};
    if (!PlaceOwnFile(made, own))
        return false;
    int error = 0;
    FileHandle file = OpenOwnFile(made, own, FileWriting::AtPosition, error);
    HashKey key{};
    bool written = file.IsOpen() && ::getrandom(key.data(), key.size(), 0) ==
                                        static_cast<ssize_t>(key.size());
    written = written && ::pwrite(file.Descriptor(), key.data(), key.size(), 0) ==
                             static_cast<ssize_t>(key.size());
    written = written && ::fsync(file.Descriptor()) == 0;
    (void)file.Close();
    // link(2) fails when a key is there already: the first one stays.
    const bool linked = written && (::link(own.c_str(), files.path.c_str()) == 0 || errno == EEXIST);
    ::unlink(own.c_str());
    return linked;
}

}  // namespace

std::optional<std::string> ModeratorToken(std::string_view tablePath, std::string_view moderator) {
    const TableFiles beside = TableFiles::OfTable(tablePath);
    BlockFiles files{beside.Path(beside::ModerationKey).data(), {}};
    if (::stat(beside.TablePath(), &files.table) != 0) {
        ReportMessage(Quoted(beside.TablePath()) + ": " + std::strerror(errno));
        return std::nullopt;
    }
    HashKey key{};
    bool missing = false;
    if (!ReadKey(files, key, missing)) {
        if (!missing || !MakeKey(files) || !ReadKey(files, key, missing)) {
            ReportMessage(Quoted(files.path) + " could not be read or made");
            return std::nullopt;
        }
    }
    std::string signed_(PageName);
    signed_ += '\0';
    signed_ += moderator;
    const std::uint64_t hash = SipHash24(
        key, reinterpret_cast<const unsigned char*>(signed_.data()), signed_.size());
    constexpr char digits[] = "0123456789abcdef";
    std::string token(16, '0');
    for (int i = 0; i < 16; ++i)
        token[static_cast<std::size_t>(i)] = digits[(hash >> (60 - 4 * i)) & 0xF];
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
