/*
 * Lists the entries held for approval, and approves or rejects them. Both decisions run through
 * DecideHeldEntries, which reads the numbers and marks, checks them all against the held list and
 * the records, changes the records, and last takes the decided numbers out of the list. The list
 * and the table are separate files under separate locks, so the record is changed first and the
 * list follows; a failure between the two leaves a stale line in the list, not a lost decision.
 * The listing shares the same reader of the list, whose sorted numbers the checks and the walk
 * depend on.
 */
#include "admin/held_commands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/entry_changes.h"
#include "admin/entry_journal.h"
#include "admin/entry_listing.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "store/entry_mark.h"
#include "store/held_list.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

constexpr std::array<OptionRule, 1> HeldOptions{{{"--format", true}}};
constexpr std::array<std::string_view, 3> HeldFormats{"text", "csv", "json"};

// Used for messages only: opening the list goes through table.files itself.
std::string HeldListPath(const Table& table) {
    return table.files.Path(beside::HeldList).data();
}

// The deadline is counted from this call, so each opening gets the whole of StoreLockWait however
// long earlier steps took. Callers learn of a failure from Ready() on the list returned.
HeldList OpenHeldList(const Table& table, HeldListUse use) {
    return HeldList::Open(table.files, use, std::chrono::steady_clock::now() + StoreLockWait);
}

// The marks given with the numbers: "3@5f0c2a91" asks for entry 3 as it
// was when held showed it so. A plain number asks for the entry as it is.
struct DecisionWords {
    // Views into the words of the command line, not copies, so those must outlive this. A number
    // given twice stands here twice.
    std::vector<std::string_view> numbers;
    // Holds the numbers given with a mark and no others; a number missing here is decided as it
    // stands.
    std::map<std::uint32_t, std::string> marks;  // lowercase
};

// Splits each word at its first @: "3@5f0c2a91" gives the number text "3" and files the mark under
// 3. The number texts are passed on unchecked, for OpenNumberedEntries to turn into numbers.
ToolResult ReadDecisionWords(std::string_view verb, const std::vector<std::string_view>& words,
                             DecisionWords& read) {
    for (std::string_view word : words) {
        const std::size_t at = word.find('@');
        // Without an @, at is npos and substr takes the whole word, so a plain number needs no
        // case of its own.
        read.numbers.push_back(word.substr(0, at));
        if (at == std::string_view::npos)
            continue;
        const std::string_view mark = word.substr(at + 1);
        if (!IsEntryMark(mark)) {
            return ToolResult::UsageError(
                verb, Quoted(word) + " is no N@MARK: a mark is the 8 hex digits held shows");
        }
        // Marks are compared as text later on, so "5F0C2A91" must become "5f0c2a91" to match. The
        // cast to unsigned char is needed because tolower is undefined for negative values other
        // than EOF.
        std::string lowered(mark);
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::uint32_t n = 0;
        // from_chars stops at the first character that is no digit, so "3x@5f0c2a91" files its
        // mark under 3 here, while "3x" still stands in numbers to be judged there. A number too
        // large for 32 bits fails and files no mark.
        if (std::from_chars(word.data(), word.data() + at, n).ec != std::errc{})
            continue;  // the number's own check reports it
        // emplace leaves a mark already filed as it is, so giving the same mark twice passes and
        // two different ones are an error. "3 3@5f0c2a91" passes too, and the mark then binds
        // entry 3 however often it is named.
        if (const auto [place, added] = read.marks.emplace(n, lowered);
            !added && place->second != lowered) {
            return ToolResult::UsageError(
                verb, "entry " + std::to_string(n) + " is given with two marks");
        }
    }
    return ToolResult::Done();
}

// Serves both checks of a mark, the one before any change and the one under the record's lock. The
// mark appears in lowercase, whatever case it was typed in.
std::string ChangedSinceMessage(std::uint32_t n, std::string_view mark) {
    return "entry " + std::to_string(n) + " has changed since held showed it as " +
           std::to_string(n) + "@" + std::string(mark) +
           "; nothing was changed: look at it again with held";
}

// Waits for the key no longer than StoreLockWait. The store's own result goes along with the
// message, so that the caller keeps the kind of failure as well as its text.
ToolResult ReadMarkKey(const Table& table, HashKey& key) {
    const StoreResult read =
        ReadEntryMarkKey(table, std::chrono::steady_clock::now() + StoreLockWait, key);
    if (!read)
        return ToolResult::CouldNot(
            Quoted(table.files.Path(beside::MarkKey).data()) +
                ", the key of the entries' marks, cannot be used: " + std::string(read.Failure()),
            read);
    return ToolResult::Done();
}

// held must be sorted in increasing order, as ReadHeldNumbers leaves it; on an unsorted list the
// binary search could miss a number that is there.
bool IsHeld(const std::vector<std::uint32_t>& held, std::uint32_t n) {
    return std::binary_search(held.begin(), held.end(), n);
}

// Every number given, each one the table counts, must name a held entry
// before any is changed.
ToolResult AllHeld(const Table& table, const std::vector<std::uint32_t>& numbers) {
    // The list is read once for all the numbers, so they are judged against the same state of it.
    // A change to the list after this is not seen here, which is why Decision looks at each record
    // again.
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
    // Goes through the marks, not the numbers, so an entry given by plain number is not read here.
    // The first mark that fails ends the check.
    for (const auto& [n, mark] : marks) {
        GuestEntry entry;
        if (const StoreResult read = ReadRecord(table, n, entry); !read) {
            return ToolResult::CouldNot(
                "entry " + std::to_string(n) + " could not be read: " + std::string(read.Failure()),
                read);
        }
        // The mark is worked out afresh from the entry as it is now; an edit since the listing
        // gives another one.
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
    // words and key are captured by reference, so both must outlive the change that calls these
    // functions; DecideHeldEntries keeps them as locals until it is over. Refused is returned only
    // for a number found in marks, which is what lets the last function use at(n), since at throws
    // for a number that is not there.
    return {[decide, &words, &key](Table&, GuestEntry& read, std::uint32_t n, ToolResult&) {
                const auto mark = words.marks.find(n);
                // Repeats the test of AllAsShown, because a visitor may have edited the entry
                // between that check and the taking of this record's lock.
                if (mark != words.marks.end() && EntryMark(key, read) != mark->second)
                    return ChangeOutcome::Refused;
                // A held entry is stored with the deleted flag, so any other value means it is
                // live already. This comes after the mark, so an entry both edited and made live
                // is refused when its mark no longer fits.
                if (read.deletionFlag != DeletedRecordFlag)
                    return ChangeOutcome::MadeLive;
                // Alters the entry in memory only; the outcome returned tells the caller what
                // became of it.
                decide(read);
                return ChangeOutcome::Changed;
            },
            "", [](std::uint32_t) { return true; },
            [&words](std::uint32_t n) { return ChangedSinceMessage(n, words.marks.at(n)); }};
}

// decide is what separates the verbs; verb names the command in usage errors and the journal, and
// done is the word in the closing count. Nothing is opened until all the words have been read.
ToolResult DecideHeldEntries(const AdminInvocation& invocation, std::string_view verb,
                             void (*decide)(GuestEntry&), std::string_view done) {
    ParsedArguments parsed;
    if (ToolResult parsed_ = ParseArguments(verb, invocation.arguments, {}, parsed); !parsed_)
        return parsed_;
    DecisionWords words;
    if (ToolResult read = ReadDecisionWords(verb, parsed.words, words); !read)
        return read;
    Table table;
    std::vector<std::uint32_t> numbers;
    if (ToolResult opened = OpenNumberedEntries(invocation, verb, words.numbers, table, numbers);
        !opened)
        return opened;
    HashKey key{};
    // Each check runs only when the one before it passed, and all of them end in the single exit
    // below that closes the table. The key is read even when no mark was given, so a plain
    // "approve 3" needs a usable key too.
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
    // All checks have passed by now, but they held no lock over the records, so Decision may still
    // refuse an entry. report then tells how far the change came.
    ToolResult result =
        ChangeNumberedEntries(table, numbers, Decision(decide, words, key), journal, report);
    // Closed before the list is opened, which keeps the table's locks and the list's apart. From
    // here on only table.files is used, for the list's path.
    CloseTable(table);
    // The argument is evaluated whatever result holds, so the list is mended even when the change
    // stopped midway: with 3 decided and 5 refused, 3 must still leave the list.
    result.Then(TakeOutOfHeldList(table, report.reached));
    // Written after a failure too, so the operator sees how many entries were changed before it.
    report.out += EntryWord(report.changed) + " " + std::string(done) + "\n";
    return result.Then(WrittenToStandardOutput(report.out));
}

}  // namespace

// named is set only once the list has proved readable, so a caller must look at the result before
// it uses named.
ToolResult HeldListNames(const Table& table, std::uint32_t n, bool& named) {
    const HeldList list = OpenHeldList(table, HeldListUse::Read);
    if (!list.Ready())
        return ToolResult::CouldNot(
            Quoted(HeldListPath(table)) + ": " + std::string(list.Failure()), list.Result());
    named = list.Names(n);
    return ToolResult::Done();
}

// Reads, filters and rewrites through one opening of the list, so an entry that a signing adds
// meanwhile is not lost by writing back an older copy.
ToolResult TakeOutOfHeldList(const Table& table, const std::vector<std::uint32_t>& decided) {
    // Returning here spares opening and locking the list when no entry was reached.
    if (decided.empty())
        return ToolResult::Done();
    HeldList list = OpenHeldList(table, HeldListUse::Mend);
    std::vector<std::uint32_t> kept = list.Numbers();
    // decided may be in any order, as it is searched from end to end. With 4, 7, 9, 7 in the list
    // and 7 decided, both sevens go and 4, 9 remain in their order.
    std::erase_if(kept, [&](std::uint32_t n) {
        return std::find(decided.begin(), decided.end(), n) != decided.end();
    });
    // An equal count means that nothing was taken out, so the file is left untouched. A list that
    // does not exist is no failure either: it names none of the entries.
    if (list.Ready() && (!list.Exists() || kept.size() == list.Numbers().size()))
        return ToolResult::Done();
    if (list.Ready() && list.Rewrite(kept))
        return ToolResult::Done();
    // Reached when the list could not be opened as well as when the rewrite failed. The records
    // are already changed by then and are not put back.
    return ToolResult::CouldNot(Quoted(HeldListPath(table)) + " could not be changed (" +
                                    std::string(list.Failure()) +
                                    "): it still names the entries decided; check reports them and "
                                    "repair takes them out",
                                list.Result());
}

// Fills numbers only when the list could be read. Callers count on the order it leaves: IsHeld
// searches by halves, and HeldCommand takes the first number as the smallest.
ToolResult ReadHeldNumbers(const Table& table, std::vector<std::uint32_t>& numbers,
                           std::map<std::uint32_t, HeldReasons>* reasons) {
    const HeldList list = OpenHeldList(table, HeldListUse::Read);
    if (!list.Ready())
        return ToolResult::CouldNot(
            Quoted(HeldListPath(table)) + ": " + std::string(list.Failure()), list.Result());
    numbers = list.Numbers();
    if (reasons != nullptr) {
        // Looked up by number, so a number the list names twice gets one place in the map. What
        // the map held for other numbers stays.
        for (std::uint32_t n : numbers) (*reasons)[n] = list.ReasonsOf(n);
    }
    // The sort must come first, as unique drops only neighbours that are equal: 9, 4, 9 becomes 4,
    // 9, 9 and then 4, 9.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return ToolResult::Done();
}

ToolResult HeldCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult parsed_ = ParseArguments("held", invocation.arguments, HeldOptions, parsed);
        !parsed_)
        return parsed_;
    if (!parsed.words.empty())
        return ToolResult::UsageError("held", "unexpected " + Quoted(parsed.words.front()));
    std::string_view format = "text";
    if (ToolResult parsed_ = ParseFormat("held", parsed, HeldFormats, format); !parsed_)
        return parsed_;
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    // The walk starts at the first entry held: the others are never read.
    EntrySelection selection;
    selection.format = format;
    selection.only = EntryState::Held;
    selection.showReasons = true;
    // Asking for the reasons in the same call takes them from the same reading of the list as the
    // numbers.
    if (ToolResult read = ReadHeldNumbers(table, selection.held, &selection.reasons); !read) {
        CloseTable(table);
        return read;
    }
    // With nothing held there are no marks to write, so the key is left alone and cannot make the
    // command fail.
    if (!selection.held.empty()) {
        HashKey key{};
        if (ToolResult read = ReadMarkKey(table, key); !read) {
            CloseTable(table);
            return read;
        }
        selection.markKey = key;
    }
    // The number before the first one wanted: with 12 and 30 held it is 11. With none held the
    // walk is set to begin past the last record, so it finds nothing, yet WriteEntries still runs
    // to write the csv header or the empty json array.
    selection.after = selection.held.empty() ? table.recordCount : selection.held.front() - 1;
    return WriteEntries(table, selection);
}

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files refer to it.
const AdminCommand HeldCommandEntry{
    "held", HeldCommand, "held [--format text|csv|json]", "list the entries awaiting approval",
    "Lists the entries held for approval, in the order of their numbers, with\n"
    "their contents as list writes them and the status \"held\". Each is named\n"
    "N@MARK, MARK being 8 hex digits that change whenever the entry is edited:\n"
    "approve N@MARK and reject N@MARK act only on the version shown. With\n"
    "MARROWBY_HOLD_NEW=1 set by the web server, the guestbook holds every new\n"
    "entry and every edit: visitors do not see it until it is approved. With\n"
    "MARROWBY_HOLD_SUSPECT=1 it holds a new entry or an edit that breaks a rule,\n"
    "and each such entry is followed by the rules it broke (\"held for: link in\n"
    "name, links, repeated comment, spam filter\"; csv and json: reasons).\n"
    "Nothing held, nothing written (in text; csv writes its header, json an\n"
    "empty array), so a cron line that runs it mails only when entries wait.\n"
    "\n"
    "  --format text|csv|json\n"
    "              as list's, with N@MARK in a last column (csv) or key\n"
    "              (json) \"mark\"\n"};

// Reinstate is the change made to each record; everything else is shared with reject.
ToolResult ApproveCommand(const AdminInvocation& invocation) {
    return DecideHeldEntries(invocation, "approve", Reinstate, "approved");
}

const AdminCommand ApproveCommandEntry{
    "approve", ApproveCommand, "approve N[@MARK]...", "make held entries live",
    "Makes the held entries numbered N live, shown on every page, and takes them\n"
    "out of the held list. Each entry approved is written to standard output,\n"
    "then how many. When any N is not held, or any N@MARK names a version that\n"
    "has been edited since held showed it, nothing is changed and the exit\n"
    "status is 1. A plain N approves the entry as it stands. Safe while\n"
    "visitors sign: each entry is changed under its record lock, and the list\n"
    "under its own.\n"};

// Differs from approve in the change alone: the entry must be held in the same way, and leaves the
// held list in the same way.
ToolResult RejectCommand(const AdminInvocation& invocation) {
    return DecideHeldEntries(invocation, "reject", Reject, "rejected");
}

const AdminCommand RejectCommandEntry{
    "reject", RejectCommand, "reject N[@MARK]...", "hide held entries for good",
    "Hides the held entries numbered N as hide does (marked deleted, password\n"
    "cleared, so that no password reinstates them from the web) and takes them\n"
    "out of the held list. Each entry rejected is written to standard output,\n"
    "then how many. When any N is not held, or any N@MARK names a version that\n"
    "has been edited since held showed it, nothing is changed and the exit\n"
    "status is 1.\n"};
