#include "store/block_list.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include "store/ascii_text.h"
#include "store/entry_match.h"
#include "store/program_path.h"
#include "store/table_slot.h"

bool ReadBlockListFile(const char* path, std::string& content) {
    content.clear();
    if (path[0] == '\0') return false;
    const int file = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return false;
    struct stat status {};
    if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(file);
        return false;
    }
    std::array<char, 4096> buffer{};
    bool readWhole = true;
    while (content.size() < BlockListCapacity) {
        const ssize_t got = ::read(file, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            readWhole = false;
            break;
        }
        if (got == 0) break;
        content.append(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(file);
    if (content.size() > BlockListCapacity) content.resize(BlockListCapacity);
    return readWhole;
}

std::vector<std::string_view> BlockListTexts(std::string_view content) {
    std::vector<std::string_view> texts;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = WithoutTrailingBlanks(line);
        if (!line.empty()) texts.push_back(line);
    }
    return texts;
}

bool EntryHoldsBlockedText(std::uint16_t slot) {
    std::array<char, PathCapacity + 1> path{};
    BuildSiblingPath(path, BlockListExtension);
    std::string content;
    if (!ReadBlockListFile(path.data(), content)) return false;
    for (std::string_view text : BlockListTexts(content)) {
        if (EntryHoldsText(slot, MatchText(text))) return true;
    }
    return false;
}
