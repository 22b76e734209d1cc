// The record page and the read commands (MENU=READ, FUNCTION=READGOTO), run
// through the real program on a table the program signed itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"
#include "tests/support/signed_table_fixture.h"
#include "tests/support/table_files.h"

namespace {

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

// The page of each entry above, first to last.
const char* const EntryPages[] = {"read-ann-archer-1-of-3", "read-bob-in-markup-2-of-3",
                                  "read-carl-long-comment-3-of-3"};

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
    CgiResult run = guestbook::PostMenu(dir.path(), "READ");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "read-ann-archer-1-of-3");
}

TEST_F(ReadTest, MarkupAndAFullCommentAreShownAsText) {
    EXPECT_PAGE(Goto("2").output, "read-bob-in-markup-2-of-3");
    EXPECT_PAGE(Goto("3").output, "read-carl-long-comment-3-of-3");
}

// Reading wraps round both ends: what Back on the first entry and Next on
// the last post, and any number outside the table.
TEST_F(ReadTest, RecordNumbersWrapRoundTheTable) {
    struct Case {
        const char* record;
        std::uint32_t shown;
    };
    const Case cases[] = {
        {"0", 3},   {"4", 1},     {"1", 1},   {"3", 3},
        {"-1", 1},  {"99999", 1}, {" 2 ", 2},  // as a list row's button posts it
        {"abc", 3},                            // no digits converts to 0: the last entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        EXPECT_PAGE(Goto(std::string(c.record)).output, EntryPages[c.shown - 1]);
    }
}

TEST_F(ReadTest, MissingRecordNumberIsInvalid) {
    for (const auto& record : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        CgiResult run = Goto(record);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, "error-invalid-number");
    }
}

TEST_F(ReadTest, DeletedEntryShowsOnlyTheNavigation) {
    guestbook::MarkDeleted(dir.path(), 1);
    guestbook::MarkDeleted(dir.path(), 3);
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "READ").output,
                "read-hidden-1-of-3-marked-deleted");
    EXPECT_PAGE(Goto("0").output, "read-hidden-3-of-3-marked-deleted");
    EXPECT_PAGE(Goto("2").output, "read-bob-in-markup-2-of-3");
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
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "READ").output, "error-incorrect-database-file");
    EXPECT_PAGE(Goto("2").output, "error-incorrect-database-file");
}

TEST(ReadEmptyTable, EveryReadCommandReportsTheEmptyTable) {
    ScratchDirectory dir;
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "READ").output, "error-no-records-database-empty");
    for (const char* record : {"0", "1", "2"}) {
        SCOPED_TRACE(record);
        EXPECT_PAGE(guestbook::PostFunction(dir.path(), "READGOTO", {{"RECORD", record}}).output,
                    "error-no-records-database-empty");
    }
}

}  // namespace
