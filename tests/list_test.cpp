// The list page and its commands (MENU=LIST, FUNCTION=LISTNEXT and LISTBACK),
// run through the real program on tables the program signed itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_entry_pages.h"
#include "tests/support/expected_frame.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/signed_table_fixture.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

using expected::FromTemplate;
using expected::Html;

// One row as the list shows it.
struct Row {
    std::uint32_t record;
    std::string name;
    bool deleted = false;
    std::string date = std::string(expected::FakeDate);
    std::string time = std::string(expected::FakeClock);
};

std::string FormOpening(std::string_view verb) {
    return FromTemplate("<FORM METHOD=%c%s%c ACTION=%c%s%c> \n",
                        {"POST", "/marrowby/marrowby.exe?"}) +
           FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n",
                        {"FILEBASE", "MARROWBY"}) +
           FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n", {"FUNCTION", verb});
}

std::string ButtonForm(std::string_view verb, std::uint32_t record, std::string_view caption) {
    return FormOpening(verb) +
           FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%i%c> \n",
                        {"RECORD", std::to_string(record)}) +
           FromTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                        {caption});
}

std::string RowLines(const Row& row) {
    const char* cell = "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
    std::string out =
        FromTemplate("<TR><TD BGCOLOR=#A6CAF0> \n") + FormOpening("READGOTO") +
        FromTemplate("<INPUT TYPE=%cSUBMIT%c NAME=%c%s%c VALUE=%c %i %c></FORM></TD> \n",
                     {"RECORD", std::to_string(row.record)}) +
        FromTemplate(cell);
    if (row.deleted) {
        return out + FromTemplate("%s </TD></FONT> \n", {"No Entry"}) + FromTemplate(cell) +
               FromTemplate("%s </TD></FONT> \n", {"No Entry"}) + FromTemplate(cell) +
               FromTemplate("%s </TD></FONT> \n", {"No Entry"});
    }
    return out + FromTemplate("%s </TD></FONT> \n", {Html{row.date}}) + FromTemplate(cell) +
           FromTemplate("%s </TD></FONT> \n", {Html{row.time}}) + FromTemplate(cell) +
           FromTemplate("%s </TD></TR></FONT> \n", {Html{row.name}});
}

std::string ListPage(const std::vector<Row>& rows, std::uint32_t back, std::uint32_t next,
                     std::uint32_t count) {
    const char* heading = "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
    std::string body =
        FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
        FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n") +
        FromTemplate("<CENTER><B>Page</B></CENTER> </TD></FONT> \n") + FromTemplate(heading) +
        FromTemplate("<CENTER><B>%s</B></CENTER> </TD></FONT> \n", {"Date "}) +
        FromTemplate(heading) +
        FromTemplate("<CENTER><B>%s</B></CENTER> </TD></FONT> \n", {"Time "}) +
        FromTemplate(heading) +
        FromTemplate("<CENTER><B>%s</B></CENTER> </TD></TR></FONT> \n", {"Name "});
    for (const Row& row : rows) body += RowLines(row);
    body += FromTemplate("</TABLE> \n");
    body +=
        FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
        FromTemplate("<TR><TD BGCOLOR=#00007F> \n") + ButtonForm("LISTNEXT", 1, "Start") +
        FromTemplate("<TD BGCOLOR=#00007F> \n") + ButtonForm("LISTBACK", back, "Back") +
        FromTemplate("<TD BGCOLOR=#00007F> \n") + FormOpening("LISTNEXT") +
        FromTemplate("<CENTER><INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%i%c SIZE=7 MAXLENGTH=7> \n",
                     {"RECORD", std::to_string(next)}) +
        FromTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n", {"Send"}) +
        FromTemplate("<TD BGCOLOR=#00007F> \n") + ButtonForm("LISTNEXT", next, "Next") +
        FromTemplate("<TD BGCOLOR=#00007F> \n") + ButtonForm("LISTNEXT", count, "End") +
        FromTemplate("</TR></TABLE>\n");
    return expected::Page("List", "Ready", body);
}

// The rows of the numbered guests first to last, as signed by NumberedGuests.
std::vector<Row> GuestRows(std::uint32_t first, std::uint32_t last) {
    std::vector<Row> rows;
    for (std::uint32_t n = first; n <= last; ++n) rows.push_back({n, "Guest " + std::to_string(n)});
    return rows;
}

// A list page of the numbered guests, with the values its buttons post
// worked out as the page must: Back is first - 9 or 1, Next one past the
// last row.
std::string GuestListPage(std::uint32_t first, std::uint32_t last, std::uint32_t count) {
    return ListPage(GuestRows(first, last), first > 9 ? first - 9 : 1, last + 1, count);
}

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
    EXPECT_EQ(run.output, ListPage(GuestRows(1, 9), 1, 10, 25));
}

// The walk a visitor takes with Next, Next, Back, Back, each step posting the
// value the page before offered.
TEST_F(ListTest, NextAndBackWalkTheWindowsAndStopAtTheEnds) {
    struct Step {
        const char* verb;
        const char* record;
        std::uint32_t first, last, back, next;
    };
    const Step steps[] = {
        {"LISTNEXT", "10", 10, 19, 1, 20},
        {"LISTNEXT", "20", 20, 25, 11, 26},
        {"LISTBACK", "11", 11, 20, 2, 21},
        {"LISTBACK", "2", 1, 9, 1, 10},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.verb) + " " + step.record);
        CgiResult run = List(step.verb, std::string(step.record));
        EXPECT_EQ(run.output, ListPage(GuestRows(step.first, step.last), step.back, step.next, 25));
    }
}

TEST_F(ListTest, PostedRecordNumbersChooseTheWindow) {
    struct Case {
        const char* verb;
        const char* record;
        std::uint32_t first, last;
    };
    const Case cases[] = {
        {"LISTNEXT", "1", 1, 10},    // Start: one row more than MENU=LIST
        {"LISTNEXT", "25", 25, 25},  // End: the last entry alone
        {"LISTNEXT", "26", 1, 9},    // beyond the table: the first window
        {"LISTNEXT", "9999", 1, 9},   {"LISTNEXT", "-5", 1, 9},  // negative: larger than any count
        {"LISTNEXT", " 12 ", 12, 21}, {"LISTNEXT", "12abc", 12, 21}, {"LISTBACK", "8", 1, 9},
        {"LISTBACK", "9", 9, 18},     {"LISTBACK", "1", 1, 9},       {"LISTBACK", "30", 1, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.record);
        EXPECT_EQ(List(c.verb, std::string(c.record)).output, GuestListPage(c.first, c.last, 25));
    }
}

TEST_F(ListTest, MissingOrZeroRecordNumberIsInvalid) {
    const std::optional<std::string> records[] = {std::nullopt, "", "0", "abc", "+0"};
    for (const char* verb : {"LISTNEXT", "LISTBACK"}) {
        for (const auto& record : records) {
            SCOPED_TRACE(std::string(verb) + " " + record.value_or("(absent)"));
            CgiResult run = List(verb, record);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.output, expected::ErrorPage("Invalid Number"));
        }
    }
}

TEST_F(ListTest, DeletedEntryIsListedAsNoEntryWithItsButton) {
    guestbook::MarkDeleted(dir.path(), 4);
    guestbook::MarkDeleted(dir.path(), 9);
    std::vector<Row> rows = GuestRows(1, 9);
    rows[3].deleted = true;
    rows[8].deleted = true;
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "LIST").output, ListPage(rows, 1, 10, 25));
}

// A record that cannot be read (here another run holds its record lock
// past the store's bound) ends the rows there; the page is completed with that record's number as
// the next value, and its status line has already gone out as "Ready".
// The list goes on without the record, and each run logs it once.
TEST_F(ListTest, ARecordThatCannotBeReadEndsTheRows) {
    HeldLock lock(guestbook::TablePath(dir.path()), expected::RecordOffset(4), 1);
    ASSERT_TRUE(lock.held());
    std::filesystem::remove(guestbook::ErrorLogPath(dir.path()));
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "LIST").output, ListPage(GuestRows(1, 3), 1, 4, 25));
    EXPECT_EQ(List("LISTNEXT", "4").output, ListPage({}, 1, 4, 25));
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
    EXPECT_TRUE(log.whole);
    ASSERT_EQ(log.entries.size(), 2u);
    for (const guestbook::ErrorLogEntry& entry : log.entries) {
        EXPECT_EQ(entry.path, guestbook::TablePath(dir.path()).string());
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
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "LIST").output,
              expected::ErrorPage("InCorrect Database File"));
    EXPECT_EQ(List("LISTNEXT", "10").output, expected::ErrorPage("InCorrect Database File"));
    EXPECT_EQ(List("LISTBACK", "10").output, expected::ErrorPage("InCorrect Database File"));
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), broken);
}

TEST(ListSmallTable, FewerThanNineEntriesAreAllListed) {
    ScratchDirectory dir;
    ASSERT_TRUE(guestbook::SignBookTimes(dir.path(), 3));
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "LIST").output, GuestListPage(1, 3, 3));
    EXPECT_EQ(guestbook::PostFunction(dir.path(), "LISTNEXT", {{"RECORD", "4"}}).output,
              GuestListPage(1, 3, 3));
}

TEST(ListSmallTable, MarkupInANameIsShownAsText) {
    ScratchDirectory dir;
    const std::string name = "<B>Tom & \"Jerry\"</B>";
    ASSERT_EQ(guestbook::SignBook(dir.path(), {.name = name, .password = "pw"}).exitCode, 0);
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "LIST").output, ListPage({{1, name}}, 1, 2, 1));
}

// A new installation has no table: the first list creates it empty and
// answers that there is nothing to show.
TEST(ListEmptyTable, EveryListCommandReportsTheEmptyTable) {
    ScratchDirectory dir;
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "LIST").output,
              expected::ErrorPage("No Records - Database Empty"));
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())).size(), 483u);
    for (const char* verb : {"LISTNEXT", "LISTBACK"}) {
        SCOPED_TRACE(verb);
        CgiResult run = guestbook::PostFunction(dir.path(), verb, {{"RECORD", "1"}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, expected::ErrorPage("No Records - Database Empty"));
    }
}

}  // namespace
