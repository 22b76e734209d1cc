/*
 * Checks a guest entry against the block list beside the table. EntryHoldsBlockedText drives the
 * rest: it reads the file, splits it into texts and stops at the first one the entry holds.
 * Nothing is cached, so each call reads the list again.
 */
#include "store/block_list.h"

#include <array>

#include "platform/store_file.h"
#include "store/entry_match.h"
#include "store/table.h"
#include "text/ascii_text.h"

// Opened as the table is, never through a link and only as a regular
// file.
bool ReadBlockListFile(const char* path, std::string& content) {
    content.clear();
    FileHandle file = OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::Never);
    return file.IsOpen() && ReadBlockListBytes(file, content);
}

// Read in stretches as they come, up to the capacity.
bool ReadBlockListBytes(FileHandle& file, std::string& content) {
    content.clear();
    file.position = 0;
    std::array<char, 4096> buffer{};
    while (content.size() < BlockListCapacity) {
        std::uint32_t got = 0;
        if (!ReadStoreFile(file, buffer.data(), buffer.size(), got, LockedBytes::Ignore))
            return false;
        content.append(buffer.data(), got);
        // A short read is taken as the end of the file: 5000 bytes arrive as 4096, then 904, and
        // the loop stops.
        if (got < buffer.size())
            break;
    }
    if (content.size() > BlockListCapacity)
        content.resize(BlockListCapacity);
    return true;
}

// The views point into content's bytes, so the caller must keep that buffer alive and unchanged
// while using them.
std::vector<std::string_view> BlockListTexts(std::string_view content) {
    std::vector<std::string_view> texts;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        std::string_view line = content.substr(0, end);
        // A last line without a newline needs its own case: npos + 1 wraps to 0, which would
        // remove nothing and loop forever.
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = WithoutTrailingBlanks(line);
        if (!line.empty())
            texts.push_back(line);
    }
    return texts;
}

bool EntryHoldsBlockedText(const Table& table, const GuestEntry& entry) {
    const FilePath path = table.files.Path(beside::BlockList);
    std::string content;
    if (!ReadBlockListFile(path.data(), content))
        return false;
    for (std::string_view text : BlockListTexts(content)) {
        if (EntryHoldsText(entry, MatchText(text)))
            return true;
    }
    return false;
}
