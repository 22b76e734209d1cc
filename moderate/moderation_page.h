// The moderation page: the entries waiting for approval, the newest
// entries a page at a time, the block list and the journal's latest lines,
// each with the buttons that act on it. Plain HTML with a style sheet
// served beside it (/marrowby/moderate.css); every button is a form of its
// own that posts back to the page with the moderator's token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view ModeratePageUrl = "/marrowby/moderate";

// One entry as a row shows it.
struct ShownEntry {
    std::uint32_t number = 0;
    std::string version;  // N@MARK, what approve and reject act on
    std::string date;
    std::string name;
    std::string place;  // city, state and country, those given
    std::string comment;
    enum class State : std::uint8_t { Held, Live, Hidden, Deleted } state = State::Live;
    std::string reasons;  // the rules a held entry broke, if any
};

struct ShownJournalLine {
    std::size_t number = 0;
    std::string time;
    std::string who;
    std::string what;
    bool undoable = false;
};

struct ModerationView {
    std::string_view moderator;
    std::string_view token;
    std::string_view message;  // what the last action did, or nothing
    bool failed = false;       // the message says why an action was refused
    std::vector<ShownEntry> held;
    std::vector<ShownEntry> newest;
    std::uint32_t page = 1;  // of the newest entries, 1 for the newest
    std::uint32_t pages = 1;
    std::vector<std::string> blocked;
    std::vector<ShownJournalLine> journal;  // newest first
};

void WriteModerationPage(const ModerationView& view);

// A page that only says why nothing was done, with the HTTP status.
void WriteRefusalPage(std::string_view status, std::string_view reason);
