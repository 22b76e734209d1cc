// Two changes to the same entry meeting: a visitor's MODIFY or DELETE
// against the operator's hide or restore, or against another visitor's
// MODIFY or DELETE. Each change checks the entry and writes it in one step
// under the entry's lock, so whatever the order the two end up in, the
// outcome is the one the two would give run one after the other: a
// visitor never undoes a hide, and a second change is checked against what
// the first wrote.
//
// The order is forced as far as a test can: another process holds a
// reader's lock on the entry's flag byte, which lets every read through and
// holds up every write, while the first change starts, reads the entry and
// waits to write, then the second starts and waits too, then the lock is
// let go. Which of the two writes first then is up to the system; each
// case lists the outcome of either.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using guestbook::Entry;
using sample::Bob;

// What a change answered with: a visitor's status line, or the last line
// of the tool's report.
using Change = std::function<std::string(const std::filesystem::path& dir)>;

Entry Edited(const std::string& comment) {
    Entry edited = Bob;
    edited.comment = comment;
    return edited;
}

Entry WithoutPassword(Entry entry) {
    entry.password = "";
    return entry;
}

Change Modify(const Entry& entry) {
    return [entry](const std::filesystem::path& dir) {
        guestbook::FormFields fields{{"RECORD", "2"}};
        for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
        return guestbook::StatusLineOf(guestbook::PostFunction(dir, "MODIFY", fields).output);
    };
}

Change Delete() {
    return [](const std::filesystem::path& dir) {
        return guestbook::StatusLineOf(
            guestbook::PostFunction(dir, "DELETE", {{"PAGE", "2"}, {"PASSWORD", Bob.password}})
                .output);
    };
}

Change Admin(const std::string& verb) {
    return [verb](const std::filesystem::path& dir) {
        const AdminResult run = RunAdmin({guestbook::TablePath(dir).string(), verb, "2"});
        std::string report = run.output;
        if (!report.empty() && report.back() == '\n')
            report.pop_back();
        return report.substr(report.rfind('\n') + 1);
    };
}

std::string Record(char flag, const Entry& entry) {
    return expected::RecordBytes(flag, expected::FakeDate, expected::FakeClock, entry);
}

// The two changes' answers and the entry's record afterwards.
struct Outcome {
    std::string first;
    std::string second;
    std::string record;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
    return out << "{" << outcome.first << " | " << outcome.second << " | "
               << outcome.record.substr(0, 80) << "...}";
}

struct OrderCase {
    const char* what;
    Change first;
    Change second;
    Outcome firstGoesFirst;
    Outcome secondGoesFirst;
    bool startHidden = false;
};

Outcome RunMeeting(const OrderCase& c) {
    sample::TwoEntryBook book;
    const std::filesystem::path& dir = book.dir.path();
    if (c.startHidden) {
        EXPECT_EQ(Admin("hide")(dir), "1 entry hidden");
    }
    Outcome outcome;
    {
        HeldLock lock(guestbook::TablePath(dir), expected::RecordOffset(2), 1,
                      HeldLock::Kind::Shared);
        EXPECT_TRUE(lock.held());
        std::thread first([&] { outcome.first = c.first(dir); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::thread second([&] { outcome.second = c.second(dir); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.Release();
        first.join();
        second.join();
    }
    outcome.record = expected::RecordAt(book.current(), 2);
    return outcome;
}

TEST(ChangeOrder, TwoChangesToOneEntryEndAsTheyWouldOneAfterTheOther) {
    const Entry edited = Edited("Edited by its visitor");
    const Entry other = Edited("Edited again from another window");
    const std::string hidden = "1 entry hidden";
    const std::string ready = "Ready";
    const std::string refused = "Password Invalid";
    const std::string deleted = "Page Record Marked Deleted";
    const std::string undeleted = "Page Record Marked UnDeleted";
    // The change that starts first waits to write; the second, a visitor's,
    // reads the entry meanwhile and waits behind it. Written as it read it,
    // the visitor's change would undo the first.
    const OrderCase cases[] = {
        {"hide, then MODIFY",
         Admin("hide"),
         Modify(edited),
         {hidden, refused, Record('*', WithoutPassword(Bob))},
         {hidden, ready, Record('*', WithoutPassword(edited))}},
        {"hide, then DELETE",
         Admin("hide"),
         Delete(),
         {hidden, refused, Record('*', WithoutPassword(Bob))},
         {hidden, deleted, Record('*', WithoutPassword(Bob))}},
        {"restore, then MODIFY",
         Admin("restore"),
         Modify(edited),
         {"1 entry restored", refused, Record(' ', WithoutPassword(Bob))},
         {"1 entry restored", refused, Record(' ', WithoutPassword(Bob))},
         true},
        {"MODIFY, then MODIFY",
         Modify(other),
         Modify(edited),
         {ready, ready, Record(' ', edited)},
         {ready, ready, Record(' ', other)}},
        {"DELETE, then DELETE",
         Delete(),
         Delete(),
         {deleted, undeleted, Record(' ', Bob)},
         {undeleted, deleted, Record(' ', Bob)}},
        {"DELETE, then MODIFY",
         Delete(),
         Modify(edited),
         {deleted, ready, Record(' ', edited)},
         {deleted, ready, Record('*', edited)}},
        {"MODIFY, then DELETE",
         Modify(edited),
         Delete(),
         {ready, deleted, Record('*', edited)},
         {deleted, ready, Record(' ', edited)}},
    };
    for (const OrderCase& c : cases) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(std::string(c.what) + ", round " + std::to_string(round));
            const Outcome outcome = RunMeeting(c);
            EXPECT_TRUE(outcome == c.firstGoesFirst || outcome == c.secondGoesFirst) << outcome;
        }
    }
}

}  // namespace
