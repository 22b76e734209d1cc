#include "store/held_list.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/file_length.h"
#include "platform/file_locks.h"
#include "platform/private_file.h"
#include "platform/store_file.h"
#include "store/file_access.h"
#include "store/table.h"

namespace {

constexpr std::uint32_t ListLockOffset = 0;
constexpr std::uint32_t ListLockLength = 1;
constexpr std::size_t MostDigits = 10;

// A wide line's places after the number and its blank: rule i's letter or
// a dash at place i; the places no rule has yet are dashes.
constexpr std::size_t ReasonPlaces = HeldLineBytes - 1;
constexpr std::string_view RuleLetters = "nlrs";
constexpr char NoRule = '-';
// What completes a line cut short: no digit, letter or dash, so the bytes
// it completes are no line at all.
constexpr char Filler = '#';

// A number of one to ten digits; 0 for anything else.
std::uint32_t ParseNumber(std::string_view digits) {
    if (digits.empty() || digits.size() > MostDigits)
        return 0;
    std::uint64_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return number <= UINT32_MAX ? static_cast<std::uint32_t>(number) : 0;
}

// The rules of a wide line's places; false when a place holds anything
// but its rule's letter or a dash.
bool ParseReasons(std::string_view places, HeldReasons& reasons) {
    if (places.size() != ReasonPlaces)
        return false;
    reasons = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        if (places[i] == NoRule)
            continue;
        if (i >= RuleLetters.size() || places[i] != RuleLetters[i])
            return false;
        reasons = static_cast<HeldReasons>(reasons | (1u << i));
    }
    return true;
}

// One line's entry; number 0 for a line that names none.
HeldEntry ParseLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (line.size() <= MostDigits)
        return {ParseNumber(line), 0};
    HeldEntry entry;
    if (line.size() == MostDigits + 1 + ReasonPlaces && line[MostDigits] == ' ' &&
        ParseReasons(line.substr(MostDigits + 1), entry.reasons)) {
        entry.number = ParseNumber(line.substr(0, MostDigits));
    }
    return entry;
}

}  // namespace

std::vector<std::string_view> HeldReasonWords(HeldReasons reasons) {
    std::vector<std::string_view> words;
    for (std::size_t i = 0; i < HeldRuleWords.size(); ++i) {
        if ((reasons & (1u << i)) != 0)
            words.push_back(HeldRuleWords[i]);
    }
    return words;
}

std::string HeldReasonsText(HeldReasons reasons) {
    std::string text;
    for (std::string_view word : HeldReasonWords(reasons)) {
        if (!text.empty())
            text += ", ";
        text += word;
    }
    return text;
}

std::string HeldListLine(std::uint32_t n, HeldReasons reasons) {
    std::array<char, HeldLineBytes + 1> number{};
    std::snprintf(number.data(), number.size(), "%010u", static_cast<unsigned>(n));
    std::string line(number.data(), MostDigits);
    if (reasons != 0) {
        line += ' ';
        for (std::size_t i = 0; i < ReasonPlaces; ++i) {
            const bool broken = i < RuleLetters.size() && (reasons & (1u << i)) != 0;
            line += broken ? RuleLetters[i] : NoRule;
        }
    }
    line += '\n';
    return line;
}

std::vector<HeldEntry> HeldListEntries(std::string_view content) {
    std::vector<HeldEntry> entries;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        const HeldEntry entry = ParseLine(content.substr(0, end));
        if (entry.number != 0)
            entries.push_back(entry);
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
    }
    return entries;
}

std::vector<std::uint32_t> HeldListNumbers(std::string_view content) {
    std::vector<std::uint32_t> numbers;
    for (const HeldEntry& entry : HeldListEntries(content)) numbers.push_back(entry.number);
    return numbers;
}

HeldList HeldList::Open(const TableFiles& files, HeldListUse use,
                        std::chrono::steady_clock::time_point deadline) {
    HeldList list(files.Path(beside::HeldList).data(), files.Path(beside::ErrorLog).data(), use);
    if (list.OpenFile() && list.Exists() && list.Lock(deadline)) {
        // A failed read is the list's Failure().
        static_cast<void>(list.ReadContent());
    }
    return list;
}

bool HeldList::Names(std::uint32_t n) const {
    return std::find(numbers_.begin(), numbers_.end(), n) != numbers_.end();
}

HeldReasons HeldList::ReasonsOf(std::uint32_t n) const {
    HeldReasons reasons = 0;
    for (const HeldEntry& entry : entries_) {
        if (entry.number == n)
            reasons = static_cast<HeldReasons>(reasons | entry.reasons);
    }
    return reasons;
}

StoreResult HeldList::Add(std::uint32_t n, HeldReasons reasons) {
    std::string bytes;
    // A last line cut short (by a full disk, say) is completed to the end
    // of its eleven bytes with filler, so it names no number, not even
    // the one its first digits would make, and the line added starts
    // where lines start. Ten bytes without their line feed take the
    // eleven bytes after them too.
    if (!content_.empty() && content_.back() != '\n') {
        const std::size_t partial = content_.size() % HeldLineBytes;
        bytes.append(partial == MostDigits ? HeldLineBytes : MostDigits - partial, Filler);
        bytes += '\n';
    }
    bytes += HeldListLine(n, reasons);
    if (StoreResult written = WriteAt(static_cast<std::uint32_t>(content_.size()), bytes); !written)
        return written;
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage, SystemCause("flush"));
    content_ += bytes;
    entries_.push_back({n, reasons});
    numbers_.push_back(n);
    return StoreResult::Done();
}

StoreResult HeldList::Rewrite(const std::vector<std::uint32_t>& numbers) {
    if (!Exists())
        return numbers.empty() ? StoreResult::Done() : Fail(CantAppendMessage);
    std::string bytes;
    std::vector<HeldEntry> entries;
    for (std::uint32_t n : numbers) {
        entries.push_back({n, ReasonsOf(n)});
        bytes += HeldListLine(n, entries.back().reasons);
    }
    if (StoreResult written = WriteAt(0, bytes); !written)
        return written;
    if (!SetEndOfStoreFile(file_))
        return Fail(WriteErrorMessage, SystemCause("truncate"));
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage, SystemCause("flush"));
    content_ = std::move(bytes);
    entries_ = std::move(entries);
    numbers_ = numbers;
    return StoreResult::Done();
}

StoreResult HeldList::Fail(std::string_view message, FailureCause cause) {
    failure_ = StoreResult::FailedOn(logPath_, path_, message, cause);
    return failure_;
}

StoreResult HeldList::OpenFile() {
    if (path_.empty())
        return Fail(CantAppendMessage);  // no program path: nothing beside it
    if (use_ == HeldListUse::Change) {
        file_ = OpenOrCreatePrivateFile(path_.c_str(), 0);
    } else {
        const FileWriting writing =
            use_ == HeldListUse::Read ? FileWriting::Never : FileWriting::AtPosition;
        file_ = OpenStoreFile(path_.c_str(), FileCreation::OpenExisting, writing);
        if (!file_.IsOpen() && errno == ENOENT)
            return StoreResult::Done();  // no list: nothing is held
    }
    return file_.IsOpen() ? StoreResult::Done() : Fail(CantAppendMessage, SystemCause("open"));
}

StoreResult HeldList::Lock(std::chrono::steady_clock::time_point deadline) {
    const bool locked = use_ == HeldListUse::Read
                            ? ShareFileRangeWaiting(file_, ListLockOffset, ListLockLength, deadline)
                            : LockFileRangeWaiting(file_, ListLockOffset, ListLockLength, deadline);
    return locked ? StoreResult::Done() : Fail(LockErrorMessage, SystemCause("lock"));
}

// The list's own lock orders its readers and writers, so the bytes are
// read as they are.
StoreResult HeldList::ReadContent() {
    std::array<char, 4096> buffer{};
    file_.position = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (!ReadStoreFile(file_, buffer.data(), buffer.size(), got, LockedBytes::Ignore))
            return Fail(ReadErrorMessage, SystemCause("read"));
        content_.append(buffer.data(), got);
        if (got < buffer.size())
            break;
    }
    entries_ = HeldListEntries(content_);
    for (const HeldEntry& entry : entries_) numbers_.push_back(entry.number);
    return StoreResult::Done();
}

StoreResult HeldList::WriteAt(std::uint32_t offset, std::string_view bytes) {
    file_.position = offset;
    if (!WriteStoreFile(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return Fail(WriteErrorMessage, SystemCause("write"));
    return StoreResult::Done();
}

StoreResult ReadHeldReasons(const Table& table, std::uint32_t n,
                            std::chrono::steady_clock::time_point deadline, HeldReasons& reasons) {
    reasons = 0;
    const HeldList list = HeldList::Open(table.files, HeldListUse::Read, deadline);
    if (!list.Ready())
        return list.Result();
    reasons = list.ReasonsOf(n);
    return StoreResult::Done();
}
