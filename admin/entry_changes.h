// The one loop of the commands that change numbered entries (hide,
// restore, approve, reject): each entry read and changed under its own
// record lock, journalled with what it was before, and its line written
// when it was changed; and what hide N... and restore N... share around it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/entry_journal.h"
#include "admin/tool_result.h"
#include "store/table_layout.h"

struct Table;

// What a change made of the entry it was handed under the record lock.
enum class ChangeOutcome : std::uint8_t {
    Changed,          // written back
    AlreadyThat,      // left as it is: "entry N is already ..."
    NoLongerMatches,  // left: changed meanwhile, no longer what was asked for
    MadeLive,         // left: made live meanwhile, so held no longer
    AwaitsApproval,   // stops the command: held, only approve or reject decides it
    Refused,          // stops the command, with the change's own message
    Unsure,           // stops the command: whether it is held could not be told
};

struct NumberedChange {
    // Makes the change in entry n, read under its lock; only a Changed
    // entry is written back. unsure: why, for an Unsure entry.
    std::function<ChangeOutcome(Table& table, GuestEntry& entry, std::uint32_t n,
                                ToolResult& unsure)>
        change;
    // What AlreadyThat says the entry is ("hidden", "live").
    std::string_view already;
    // Whether entry n is held, as the journal notes it.
    std::function<bool(std::uint32_t n)> held;
    // The message of a Refused entry n.
    std::function<std::string(std::uint32_t n)> refusal;
};

// What the loop did: the lines of the entries changed, how many, and every
// entry it reached without stopping (changed or left as it was).
struct ChangeReport {
    std::string out;
    std::size_t changed = 0;
    std::vector<std::uint32_t> reached;
};

// Runs change on each of numbers in turn, with what it notes of the
// entries it leaves as they are. It fails when an entry could not be
// changed or stopped the command; the entries before it stay changed. A
// journal line that could not be written fails it too, the change made all
// the same.
ToolResult ChangeNumberedEntries(Table& table, const std::vector<std::uint32_t>& numbers,
                                 const NumberedChange& change, EntryJournal& journal,
                                 ChangeReport& report);

// What a restore of a held entry says.
std::string AwaitsApprovalNote(std::uint32_t n);

// A change of the entries given by number, as hide N... and restore N...
// make it.
struct GivenEntriesChange {
    std::string_view verb;
    decltype(NumberedChange::change) change;
    std::string_view already;  // as NumberedChange's
    std::string_view done;     // the count's last word: "3 entries hidden"
    // A look at the entries given, and the held ones (in increasing order),
    // before any is changed: failing, it changes none.
    std::function<ToolResult(Table& table, const std::vector<std::uint32_t>& numbers,
                             const std::vector<std::uint32_t>& held)>
        before;
    // Whether the entries the change reached leave the held list.
    bool decidesHeld = false;
};

// The numbers read from words (at least one), TABLE opened for writing and
// every number counted by it, the held list read; then the change's look
// before and the loop; the entries' lines and their count on standard
// output.
ToolResult ChangeGivenEntries(const AdminInvocation& invocation,
                              const std::vector<std::string_view>& words,
                              const GivenEntriesChange& given);
