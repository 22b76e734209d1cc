/*
 * Decides which rules an entry breaks and returns them as bits of one HeldReasons value, several
 * at once if need be. CountLinks and HoldsEmailAddress scan plain text, and EntryContentReasons
 * applies them to the stored form of the fields. JudgeEntryAlone adds spamd's verdict and does not
 * read the records. RepeatedCommentReason walks the newest records for an equal comment, and its
 * result is joined to the others by the caller.
 */
#include "commands/suspicious_entry.h"

#include <algorithm>
#include <string>

#include "commands/spam_filter.h"
#include "guestbook/run.h"
#include "store/entry_match.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/record_stretch.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

constexpr unsigned DefaultLinkAllowance = 2;
constexpr std::uint32_t RecentEntries = 100;
constexpr std::size_t LettersForRepeat = 20;
// Read a few at a time into the same bytes: a run that reads the last 100
// records at once spends more on the fresh memory it copies them into
// than on the reads.
constexpr std::uint32_t RecordsPerRead = 7;

constexpr std::array<std::string_view, 3> LinkStarts{"http://", "https://", "www."};

bool StartsWithLowered(std::string_view text, std::size_t at, std::string_view start) {
    // Needs at to be no greater than the text's size, or the subtraction wraps round; CountLinks
    // keeps it below.
    if (text.size() - at < start.size())
        return false;
    for (std::size_t i = 0; i < start.size(); ++i) {
        if (LowerAsciiLetter(text[at + i]) != start[i])
            return false;
    }
    return true;
}

bool StartsLink(std::string_view text, std::size_t at) {
    return std::any_of(LinkStarts.begin(), LinkStarts.end(),
                       [&](std::string_view start) { return StartsWithLowered(text, at, start); });
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNameCharacter(char c) {
    return IsLetter(c) || IsDigit(c) || std::string_view("._%+-").find(c) != std::string_view::npos;
}

bool IsDomainCharacter(char c) {
    return IsLetter(c) || IsDigit(c) || c == '-' || c == '.';
}

// The domain after an "@": labels joined by dots, two at least, the last
// of two letters or more.
bool IsDomain(std::string_view domain) {
    const std::size_t lastDot = domain.rfind('.');
    if (lastDot == std::string_view::npos || lastDot == 0)
        return false;
    const std::string_view top = domain.substr(lastDot + 1);
    if (top.size() < 2 || !std::all_of(top.begin(), top.end(), IsLetter))
        return false;
    return domain.find("..") == std::string_view::npos && domain.front() != '.';
}

std::size_t LetterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), IsLetter));
}

// A stored value in a stretch's record: its bytes up to the first NUL.
std::string_view ValueIn(const char* record, const RecordLayout& layout) {
    // A value that fills its field has no NUL, and the search then stops at valueLength.
    const char* value = record + layout.valueOffset;
    return std::string_view(value, std::find(value, value + layout.valueLength, '\0') - value);
}

}  // namespace

unsigned LinkAllowance(std::string_view setting) {
    // Nine digits at most: no setting wraps round to a small allowance.
    if (setting.empty() || setting.size() > 9 ||
        !std::all_of(setting.begin(), setting.end(), IsDigit))
        return DefaultLinkAllowance;
    // "0" is a number too: it gives an allowance of 0, and a single link then holds the entry.
    unsigned allowance = 0;
    for (char c : setting) allowance = allowance * 10 + static_cast<unsigned>(c - '0');
    return allowance;
}

unsigned CountLinks(std::string_view text) {
    unsigned links = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (!StartsLink(text, at)) {
            ++at;
            continue;
        }
        ++links;
        while (at < text.size() && text[at] != ' ') ++at;
    }
    return links;
}

bool HoldsEmailAddress(std::string_view text) {
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
        if (at == 0 || !IsNameCharacter(text[at - 1]))
            continue;
        std::size_t end = at + 1;
        while (end < text.size() && IsDomainCharacter(text[end])) ++end;
        std::string_view domain = text.substr(at + 1, end - at - 1);
        // A sentence may end right after the address.
        while (!domain.empty() && (domain.back() == '.' || domain.back() == '-'))
            domain.remove_suffix(1);
        if (IsDomain(domain))
            return true;
    }
    return false;
}

HeldReasons EntryContentReasons(const GuestEntry& entry, unsigned linkAllowance) {
    HeldReasons reasons = 0;
    const std::string name = StoredFieldText(entry, NameField);
    if (CountLinks(name) > 0 || HoldsEmailAddress(name))
        reasons |= LinkInNameRule;
    // One sum over the fields: with an allowance of 2, one link in ADDRESS and two in COMMENT make
    // 3 and break the rule.
    unsigned links = 0;
    for (std::uint16_t field = AddressField; field <= CommentField; ++field) {
        if (field != WebPageField)
            links += CountLinks(StoredFieldText(entry, field));
    }
    if (links > linkAllowance)
        reasons |= LinksRule;
    return reasons;
}

HeldReasons JudgeEntryAlone(Table& table, const GuestEntry& entry, const Settings& settings) {
    HeldReasons reasons = EntryContentReasons(entry, settings.linkAllowance);
    // Asked even when a content rule is broken already, so the reasons are complete. NoVerdict
    // adds nothing: a spamd that is down holds no entry.
    if (AskSpamFilter(table, entry, settings.spamd) == SpamVerdict::Spam)
        reasons |= SpamFilterRule;
    return reasons;
}

HeldReasons RepeatedCommentReason(Table& table, const GuestEntry& entry, std::uint32_t except) {
    const std::string comment = StoredFieldText(entry, CommentField);
    // A comment such as "Nice site!" has 8 letters and returns here, before the table is read;
    // blanks, digits and bytes outside ASCII are not counted.
    if (LetterCount(comment) < LettersForRepeat)
        return 0;
    const std::string folded = FoldedValue(comment);
    // A table that cannot be read holds no repeat: the entry is judged
    // without it, and the failure logged.
    if (StoreResult counted = RefreshRecordCount(table); !counted) {
        LogFailure(counted);
        return 0;
    }
    const std::uint32_t last = table.recordCount;
    const RecordLayout layout = StretchLayout(table, CommentField);
    // Record numbers start at 1. With 250 records the walk covers 151 to 250, with 40 it starts at
    // 1 rather than wrapping below zero, and with none it does not run.
    for (std::uint32_t n = last > RecentEntries ? last - RecentEntries + 1 : 1; n <= last;) {
        const std::uint32_t count =
            std::min({StretchRoom(table, n, true), last - n + 1, RecordsPerRead});
        RecordStretch stretch;
        if (StoreResult read = ReadRecordStretch(table, n, count, stretch); !read) {
            LogFailure(read);
            return 0;
        }
        // An empty stretch would leave n where it is, and the loop would not end.
        if (stretch.count == 0)
            return 0;
        for (std::uint32_t i = 0; i < stretch.count; ++i) {
            // Without this an edit that keeps its comment would match its own record; an except of
            // 0 matches none.
            if (stretch.first + i == except)
                continue;
            const char* record = stretch.bytes + static_cast<std::size_t>(i) * layout.stride;
            if (FoldsTo(ValueIn(record, layout), folded))
                return RepeatedCommentRule;
        }
        // Moves on by the records read rather than those asked for, so a shorter stretch skips
        // none.
        n = stretch.first + stretch.count;
    }
    return 0;
}
