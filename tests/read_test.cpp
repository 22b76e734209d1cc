// The record page and the read commands (MENU=READ, FUNCTION=READGOTO), run
// through the real program on a table the program signed itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_frame.h"
#include "tests/support/expected_record.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"
#include "tests/support/signed_table_fixture.h"
#include "tests/support/table_files.h"

namespace {

using expected::FromTemplate;

// The opening lines of every form of the navigation row.
std::string GotoFormOpening() {
    // The braces list only the values for %s, in order. The %c places around each value take
    // nothing from the list.
    return FromTemplate("<FORM METHOD=%c%s%c ACTION=%c%s%c> \n",
                        {"POST", "/marrowby/marrowby.exe?"}) +
           FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n",
                        {"FILEBASE", "MARROWBY"}) +
           FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n",
                        {"FUNCTION", "READGOTO"});
}

// Builds one whole table cell: its opening tag, the shared form opening, the number the button
// posts, and the button itself. The number is printed as it comes, so a 0 or a number past the
// last record stays visible in the page.
std::string GotoForm(std::string_view cell, std::uint32_t record, std::string_view caption) {
    return FromTemplate(cell) + GotoFormOpening() +
           FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%i%c> \n",
                        {"RECORD", std::to_string(record)}) +
           FromTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                        {caption});
}

// Back on record 1 posts 0 and Next on the last posts the count + 1: the
// page leaves the wrapping to READGOTO.
std::string ReadNavigation(std::uint32_t current, std::uint32_t count) {
    // The first cell has its own literal because it also opens the table row.
    const char* cell = "<TD BGCOLOR=#00007F> \n";
    // For record 1 of 3 the buttons post Start 1, Back 0, Next 2 and End 3. The form in the middle
    // is put together by hand because its RECORD is a text box holding the current number, not a
    // hidden field. The subtraction for Back is unsigned, so current must be at least 1.
    return FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") +
           GotoForm("<TR><TD BGCOLOR=#00007F> \n", 1, "Start") +
           GotoForm(cell, current - 1, "Back") + FromTemplate(cell) + GotoFormOpening() +
           FromTemplate(
               "<CENTER><INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%i%c SIZE=7 MAXLENGTH=7> \n",
               {"RECORD", std::to_string(current)}) +
           FromTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n", {"Send"}) +
           GotoForm(cell, current + 1, "Next") + GotoForm(cell, count, "End") +
           FromTemplate("</TR></TABLE>\n");
}

// The position in this list fixes the record number: index 0 is record 1. The page helpers below
// write the count as a literal 3, so adding or removing an entry means changing them too.
const std::vector<guestbook::Entry>& Entries() {
    static const std::vector<guestbook::Entry> entries{
        {.name = "Ann Archer",
         .address = "1 Mill Lane",
         .city = "Marrowby",
         .state = "North Yorkshire",
         .country = "England",
         .postal = "YO1 7AA",
         .phone = "01904 123456",
         .email = "ann@example.org",
         .fax = "01904 654321",
         .webPage = "http://example.org/ann",
         .comment = "Lovely village.",
         .password = "annpw"},
        // Markup in every field shown: each must leave as text.
        sample::BobInMarkup,
        {.name = "Carl", .comment = std::string(254, 'c'), .password = "carlpw"},
    };
    return entries;
}

// Record must be 1 to 3, as it is turned into an index by subtracting 1 with no check.
std::string RecordPage(std::uint32_t record, const std::string& status = "Ready") {
    return expected::Page(
        "Read", status,
        expected::RecordBlock(expected::StoredEntry(Entries()[record - 1]), record, 3) +
            ReadNavigation(record, 3));
}

// The deleted entry's page: the navigation row alone.
std::string DeletedRecordPage(std::uint32_t record) {
    return expected::Page("Read", "Page Record Marked Deleted", ReadNavigation(record, 3));
}

class ReadTest : public guestbook::SignedTableTest<Entries> {
  protected:
    // Keeps two requests apart: nullopt posts no RECORD field at all, while an empty string posts
    // the field without a value.
    CgiResult Goto(const std::optional<std::string>& record) {
        if (!record)
            return guestbook::PostFunction(dir.path(), "READGOTO", {});
        return guestbook::PostFunction(dir.path(), "READGOTO", {{"RECORD", *record}});
    }
};

TEST_F(ReadTest, MenuReadShowsTheFirstEntry) {
    // The menu request carries no record number, so the page has to start at record 1 by itself.
    CgiResult run = guestbook::PostMenu(dir.path(), "READ");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, RecordPage(1));
}

TEST_F(ReadTest, MarkupAndAFullCommentAreShownAsText) {
    EXPECT_EQ(Goto("2").output, RecordPage(2));
    EXPECT_EQ(Goto("3").output, RecordPage(3));
}

// Reading wraps round both ends: what Back on the first entry and Next on
// the last post, and any number outside the table.
TEST_F(ReadTest, RecordNumbersWrapRoundTheTable) {
    struct Case {
        const char* record;
        std::uint32_t shown;
    };
    // Only 0, or text that converts to 0, leads to the last entry. Every other number outside 1 to
    // 3 leads to the first, so -1 shows record 1 and not record 3.
    const Case cases[] = {
        {"0", 3},   {"4", 1},     {"1", 1},   {"3", 3},
        {"-1", 1},  {"99999", 1}, {" 2 ", 2},  // as a list row's button posts it
        {"abc", 3},                            // no digits converts to 0: the last entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_EQ(Goto(std::string(c.record)).output, RecordPage(c.shown));
    }
}

TEST_F(ReadTest, MissingRecordNumberIsInvalid) {
    // An absent and an empty number are refused alike, unlike "abc" above, which is taken as 0.
    // The refusal is still a normal page with exit code 0.
    for (const auto& record : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        CgiResult run = Goto(record);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, expected::ErrorPage("Invalid Number"));
    }
}

TEST_F(ReadTest, DeletedEntryShowsOnlyTheNavigation) {
    // With 1 and 3 deleted, only record 2 is left to show. Reading does not skip ahead to it: the
    // menu still stops at record 1, and 0 still wraps to record 3.
    guestbook::MarkDeleted(dir.path(), 1);
    guestbook::MarkDeleted(dir.path(), 3);
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "READ").output, DeletedRecordPage(1));
    EXPECT_EQ(Goto("0").output, DeletedRecordPage(3));
    EXPECT_EQ(Goto("2").output, RecordPage(2));
}

TEST_F(ReadTest, ReadingLeavesTheTableUnchanged) {
    // Covers the three ways to reach a record: from the menu, by wrapping, and by its own number.
    guestbook::PostMenu(dir.path(), "READ");
    Goto("0");
    Goto("2");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), table);
}

TEST_F(ReadTest, ATableThatIsNotAGuestbookIsReported) {
    guestbook::RenameFirstColumn(dir.path());
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "READ").output,
              expected::ErrorPage("InCorrect Database File"));
    // Record 2 exists in this table, so the message can only come from the check of the table.
    EXPECT_EQ(Goto("2").output, expected::ErrorPage("InCorrect Database File"));
}

TEST(ReadEmptyTable, EveryReadCommandReportsTheEmptyTable) {
    // Nothing is signed here, so this test does without the fixture.
    ScratchDirectory dir;
    EXPECT_EQ(guestbook::PostMenu(dir.path(), "READ").output,
              expected::ErrorPage("No Records - Database Empty"));
    // These would be the wrapped, the first and a later record in a filled table. With no records
    // there is nothing to wrap to, and all three get the same message.
    for (const char* record : {"0", "1", "2"}) {
        SCOPED_TRACE(record);
        EXPECT_EQ(guestbook::PostFunction(dir.path(), "READGOTO", {{"RECORD", record}}).output,
                  expected::ErrorPage("No Records - Database Empty"));
    }
}

}  // namespace
