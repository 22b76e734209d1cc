// The list page and its commands (MENU=LIST, FUNCTION=LISTNEXT and LISTBACK),
// run through the real program on tables the program signed itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/signed_table_fixture.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

// Twenty-five entries: three windows, the last one short.
const std::vector<guestbook::Entry>& TwentyFive() {
    static const std::vector<guestbook::Entry> guests = guestbook::NumberedGuests(25);
    return guests;
}

class ListTest : public guestbook::SignedTableTest<TwentyFive> {
  protected:
    CgiResult List(const std::string& verb, const std::optional<std::string>& record) {
        if (!record)
            return guestbook::PostFunction(dir.path(), verb, {});
        return guestbook::PostFunction(dir.path(), verb, {{"RECORD", *record}});
    }
};

TEST_F(ListTest, MenuListShowsTheFirstNineEntries) {
    CgiResult run = guestbook::PostMenu(dir.path(), "LIST");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "list-25-guests-1-to-9");
}

// The walk a visitor takes with Next, Next, Back, Back, each step posting the
// value the page before offered.
TEST_F(ListTest, NextAndBackWalkTheWindowsAndStopAtTheEnds) {
    struct Step {
        const char* verb;
        const char* record;
        const char* page;
    };
    const Step steps[] = {
        {"LISTNEXT", "10", "list-25-guests-10-to-19"},
        {"LISTNEXT", "20", "list-25-guests-20-to-25"},
        {"LISTBACK", "11", "list-25-guests-11-to-20"},
        {"LISTBACK", "2", "list-25-guests-1-to-9"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.verb) + " " + step.record);
        CgiResult run = List(step.verb, std::string(step.record));
        EXPECT_PAGE(run.output, step.page);
    }
}

TEST_F(ListTest, PostedRecordNumbersChooseTheWindow) {
    struct Case {
        const char* verb;
        const char* record;
        const char* page;
    };
    const Case cases[] = {
        {"LISTNEXT", "1", "list-25-guests-1-to-10"},    // Start: one row more than MENU=LIST
        {"LISTNEXT", "25", "list-25-guests-25-to-25"},  // End: the last entry alone
        {"LISTNEXT", "26", "list-25-guests-1-to-9"},    // beyond the table: the first window
        {"LISTNEXT", "9999", "list-25-guests-1-to-9"},
        {"LISTNEXT", "-5", "list-25-guests-1-to-9"},  // negative: larger than any count
        {"LISTNEXT", " 12 ", "list-25-guests-12-to-21"},
        {"LISTNEXT", "12abc", "list-25-guests-12-to-21"},
        {"LISTBACK", "8", "list-25-guests-1-to-9"},
        {"LISTBACK", "9", "list-25-guests-9-to-18"},
        {"LISTBACK", "1", "list-25-guests-1-to-9"},
        {"LISTBACK", "30", "list-25-guests-1-to-9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.record);
        EXPECT_PAGE(List(c.verb, std::string(c.record)).output, c.page);
    }
}

TEST_F(ListTest, MissingOrZeroRecordNumberIsInvalid) {
    const std::optional<std::string> records[] = {std::nullopt, "", "0", "abc", "+0"};
    for (const char* verb : {"LISTNEXT", "LISTBACK"}) {
        for (const auto& record : records) {
            SCOPED_TRACE(std::string(verb) + " " + record.value_or("(absent)"));
            CgiResult run = List(verb, record);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_PAGE(run.output, "error-invalid-number");
        }
    }
}

TEST_F(ListTest, DeletedEntryIsListedAsNoEntryWithItsButton) {
    guestbook::MarkDeleted(dir.path(), 4);
    guestbook::MarkDeleted(dir.path(), 9);
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LIST").output,
                "list-25-guests-1-to-9-4-and-9-deleted");
}

// A record that cannot be read (here another run holds its record lock
// past the store's bound) ends the rows there; the page is completed with that record's number as
// the next value, and its status line has already gone out as "Ready".
// Each run logs the record it could not read once.
TEST_F(ListTest, ARecordThatCannotBeReadEndsTheRows) {
    HeldLock lock(guestbook::TablePath(dir.path()), expected::RecordOffset(4), 1);
    ASSERT_TRUE(lock.held());
    std::filesystem::remove(guestbook::ErrorLogPath(dir.path()));
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LIST").output,
                "list-25-guests-1-to-3-record-4-unreadable");
    EXPECT_PAGE(List("LISTNEXT", "4").output, "list-25-guests-none-record-4-unreadable");
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
    EXPECT_TRUE(log.whole);
    ASSERT_EQ(log.entries.size(), 2u);
    for (const guestbook::ErrorLogEntry& entry : log.entries) {
        EXPECT_EQ(entry.path, PathAsProgramSees(guestbook::TablePath(dir.path())));
        EXPECT_TRUE(entry.message.starts_with("File Record Read Error")) << entry.message;
    }
}

// The list is only read: no run of it changes a byte of the table.
TEST_F(ListTest, ListingLeavesTheTableUnchanged) {
    guestbook::PostMenu(dir.path(), "LIST");
    List("LISTNEXT", "20");
    List("LISTBACK", "11");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), table);
}

TEST_F(ListTest, ATableThatIsNotAGuestbookIsReported) {
    guestbook::RenameFirstColumn(dir.path());
    const std::string broken = ReadFileBytes(guestbook::TablePath(dir.path()));
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LIST").output, "error-incorrect-database-file");
    EXPECT_PAGE(List("LISTNEXT", "10").output, "error-incorrect-database-file");
    EXPECT_PAGE(List("LISTBACK", "10").output, "error-incorrect-database-file");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), broken);
}

TEST(ListSmallTable, FewerThanNineEntriesAreAllListed) {
    ScratchDirectory dir;
    ASSERT_TRUE(guestbook::SignBookTimes(dir.path(), 3));
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LIST").output, "list-3-guests-1-to-3");
    EXPECT_PAGE(guestbook::PostFunction(dir.path(), "LISTNEXT", {{"RECORD", "4"}}).output,
                "list-3-guests-1-to-3");
}

TEST(ListSmallTable, MarkupInANameIsShownAsText) {
    ScratchDirectory dir;
    const std::string name = "<B>Tom & \"Jerry\"</B>";
    ASSERT_EQ(guestbook::SignBook(dir.path(), {.name = name, .password = "pw"}).exitCode, 0);
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LIST").output, "list-1-guest-markup-name");
}

// A new installation has no table: the first list creates it empty and
// answers that there is nothing to show.
TEST(ListEmptyTable, EveryListCommandReportsTheEmptyTable) {
    ScratchDirectory dir;
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LIST").output, "error-no-records-database-empty");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())).size(), 483u);
    for (const char* verb : {"LISTNEXT", "LISTBACK"}) {
        SCOPED_TRACE(verb);
        CgiResult run = guestbook::PostFunction(dir.path(), verb, {{"RECORD", "1"}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, "error-no-records-database-empty");
    }
}

}  // namespace
