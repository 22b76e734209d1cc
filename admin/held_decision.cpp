#include "admin/held_decision.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/entry_changes.h"
#include "admin/entry_journal.h"
#include "admin/held_numbers.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "store/entry_mark.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

// The marks given with the numbers: "3@5f0c2a91" asks for entry 3 as it
// was when held showed it so. A plain number asks for the entry as it is.
struct DecisionWords {
    std::vector<std::string_view> numbers;
    std::map<std::uint32_t, std::string> marks;  // lowercase
};

ToolResult ReadDecisionWords(std::string_view verb, const std::vector<std::string_view>& words,
                             DecisionWords& read) {
    for (std::string_view word : words) {
        const std::size_t at = word.find('@');
        read.numbers.push_back(word.substr(0, at));
        if (at == std::string_view::npos)
            continue;
        const std::string_view mark = word.substr(at + 1);
        if (!IsEntryMark(mark)) {
            return ToolResult::UsageError(
                verb, Quoted(word) + " is no N@MARK: a mark is the 8 hex digits held shows");
        }
        std::string lowered(mark);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::uint32_t n = 0;
        if (std::from_chars(word.data(), word.data() + at, n).ec != std::errc{})
            continue;  // the number's own check reports it
        if (const auto [place, added] = read.marks.emplace(n, lowered);
            !added && place->second != lowered) {
            return ToolResult::UsageError(
                verb, "entry " + std::to_string(n) + " is given with two marks");
        }
    }
    return ToolResult::Done();
}

std::string ChangedSinceMessage(std::uint32_t n, std::string_view mark) {
    return "entry " + std::to_string(n) + " has changed since held showed it as " +
           std::to_string(n) + "@" + std::string(mark) +
           "; nothing was changed: look at it again with held";
}

bool IsHeld(const std::vector<std::uint32_t>& held, std::uint32_t n) {
    return std::binary_search(held.begin(), held.end(), n);
}

// Every number given, each one the table counts, must name a held entry
// before any is changed.
ToolResult AllHeld(const Table& table, const std::vector<std::uint32_t>& numbers) {
    std::vector<std::uint32_t> held;
    if (ToolResult read = ReadHeldNumbers(table, held); !read)
        return read;
    for (std::uint32_t n : numbers) {
        if (!IsHeld(held, n))
            return ToolResult::CouldNot("entry " + std::to_string(n) +
                                        " is not held; nothing was changed");
    }
    return ToolResult::Done();
}

// Every entry given with a mark must still have it before any is changed.
ToolResult AllAsShown(Table& table, const std::map<std::uint32_t, std::string>& marks,
                      const HashKey& key) {
    for (const auto& [n, mark] : marks) {
        GuestEntry entry;
        if (const StoreResult read = ReadRecord(table, n, entry); !read) {
            return ToolResult::CouldNot(
                "entry " + std::to_string(n) + " could not be read: " + std::string(read.Failure()),
                read);
        }
        if (EntryMark(key, entry) != mark) {
            return ToolResult::CouldNot(ChangedSinceMessage(n, mark));
        }
    }
    return ToolResult::Done();
}

// Each entry is decided under its own record lock, and only then the list
// changed under its lock: the list's lock is never held while a record's is
// waited for, as a signing takes the list's before the table's. An entry
// made live meanwhile (restore) is held no longer: it is left as it is. One
// edited since its mark was shown stops the command.
NumberedChange Decision(void (*decide)(GuestEntry&), const DecisionWords& words,
                        const HashKey& key) {
    return {[decide, &words, &key](Table&, GuestEntry& read, std::uint32_t n, ToolResult&) {
                const auto mark = words.marks.find(n);
                if (mark != words.marks.end() && EntryMark(key, read) != mark->second)
                    return ChangeOutcome::Refused;
                if (read.deletionFlag != DeletedRecordFlag)
                    return ChangeOutcome::MadeLive;
                decide(read);
                return ChangeOutcome::Changed;
            },
            "", [](std::uint32_t) { return true; },
            [&words](std::uint32_t n) { return ChangedSinceMessage(n, words.marks.at(n)); }};
}

}  // namespace

ToolResult DecideHeldEntries(const AdminInvocation& invocation, std::string_view verb,
                             void (*decide)(GuestEntry&), std::string_view done) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments(verb, invocation.arguments, {}, parsed); !read)
        return read;
    DecisionWords words;
    if (ToolResult read = ReadDecisionWords(verb, parsed.words, words); !read)
        return read;
    Table table;
    std::vector<std::uint32_t> numbers;
    if (ToolResult opened = OpenNumberedEntries(invocation, verb, words.numbers, table, numbers);
        !opened)
        return opened;
    HashKey key{};
    ToolResult ready = AllHeld(table, numbers);
    if (ready)
        ready = ReadMarkKey(table, key);
    if (ready)
        ready = AllAsShown(table, words.marks, key);
    if (!ready) {
        CloseTable(table);
        return ready;
    }
    ChangeReport report;
    EntryJournal journal(invocation, verb);
    ToolResult result =
        ChangeNumberedEntries(table, numbers, Decision(decide, words, key), journal, report);
    CloseTable(table);
    result.Then(TakeOutOfHeldList(table, report.reached));
    report.out += EntryWord(report.changed) + " " + std::string(done) + "\n";
    return result.Then(WrittenToStandardOutput(report.out));
}
