// Deleting and reinstating an entry through the real program: the delete
// page, the checks in their order, and the flag byte in the table.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/password_cases.h"
#include "tests/support/sample_entries.h"

namespace {

using guestbook::Entry;
using guestbook::FormFields;

using sample::Ann;
using sample::TwoEntryBook;

CgiResult Delete(const std::filesystem::path& dir, const FormFields& fields) {
    return guestbook::PostFunction(dir, "DELETE", fields);
}

// The table with record n's flag byte set as given.
std::string WithFlag(std::string table, std::uint32_t n, char flag) {
    table[expected::RecordOffset(n)] = flag;
    return table;
}

TEST(DeletePage, DeleteButtonAsksForPageAndPassword) {
    ScratchDirectory dir;
    CgiResult run = guestbook::PostMenu(dir.path(), "DELETE");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "delete-ready");
}

TEST(Delete, MarksTheEntryDeletedThenReinstatesIt) {
    TwoEntryBook book;
    CgiResult deleted = Delete(book.dir.path(), {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});
    EXPECT_EQ(deleted.exitCode, 0);
    EXPECT_PAGE(deleted.output, "delete-marked-deleted");
    // Only the flag changes: values, count, header date and end mark stay.
    EXPECT_EQ(book.current(), WithFlag(book.table, 2, '*'));

    CgiResult reinstated = Delete(book.dir.path(), {{"PAGE", "2"}, {"PASSWORD", "BOBPW"}});
    EXPECT_PAGE(reinstated.output, "delete-marked-undeleted");
    EXPECT_EQ(book.current(), book.table);
}

TEST(Delete, RefusalsAreShownOnTheDeletePageAndChangeNothing) {
    struct Case {
        const char* what;
        FormFields fields;
        const char* message;
        const char* page;
    };
    const Case cases[] = {
        {"no PAGE",
         {{"PASSWORD", "bobpw"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"empty PAGE",
         {{"PAGE", ""}, {"PASSWORD", "bobpw"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"page 0",
         {{"PAGE", "0"}, {"PASSWORD", "bobpw"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"PAGE without digits",
         {{"PAGE", "two"}, {"PASSWORD", "bobpw"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"no PASSWORD", {{"PAGE", "2"}}, "Password Invalid", "delete-password-invalid"},
        {"empty PASSWORD",
         {{"PAGE", "2"}, {"PASSWORD", ""}},
         "Password Invalid",
         "delete-password-invalid"},
        {"past the last page",
         {{"PAGE", "3"}, {"PASSWORD", "bobpw"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"a negative page",
         {{"PAGE", "-2"}, {"PASSWORD", "bobpw"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"a wrong password",
         {{"PAGE", "2"}, {"PASSWORD", "bobpx"}},
         "Password Invalid",
         "delete-password-invalid"},
        {"another entry's password",
         {{"PAGE", "2"}, {"PASSWORD", "Secret12"}},
         "Password Invalid",
         "delete-password-invalid"},
        // The checks run in order: number, then password given, then range,
        // then the password itself.
        {"a bad number before an empty password",
         {{"PAGE", "x"}, {"PASSWORD", ""}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
        {"an empty password before the range",
         {{"PAGE", "9"}, {"PASSWORD", ""}},
         "Password Invalid",
         "delete-password-invalid"},
        {"the range before a wrong password",
         {{"PAGE", "9"}, {"PASSWORD", "nope"}},
         "Page Number Not Valid",
         "delete-page-number-not-valid"},
    };
    TwoEntryBook book;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgiResult run = Delete(book.dir.path(), c.fields);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, c.page);
    }
    EXPECT_EQ(book.current(), book.table);
}

TEST(Delete, OnAnEmptyBookSaysSoOnceAPasswordIsGiven) {
    ScratchDirectory dir;
    EXPECT_PAGE(Delete(dir.path(), {{"PAGE", "1"}, {"PASSWORD", "pw"}}).output,
                "delete-no-records-database-empty");
    EXPECT_PAGE(Delete(dir.path(), {{"PAGE", "1"}, {"PASSWORD", ""}}).output,
                "delete-password-invalid");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())).size(), 483u);
}

TEST(Delete, PasswordRules) {
    for (const PasswordCase& c : PasswordCases()) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        Entry entry = Ann;
        entry.password = c.stored;
        ASSERT_EQ(guestbook::SignBook(dir.path(), entry).exitCode, 0);
        std::string before = ReadFileBytes(guestbook::TablePath(dir.path()));
        CgiResult run = Delete(dir.path(), {{"PAGE", "1"}, {"PASSWORD", c.submitted}});
        std::string after = ReadFileBytes(guestbook::TablePath(dir.path()));
        if (c.accepted) {
            EXPECT_PAGE(run.output, "delete-marked-deleted");
            EXPECT_EQ(after, WithFlag(before, 1, '*'));
        } else {
            EXPECT_PAGE(run.output, "delete-password-invalid");
            EXPECT_EQ(after, before);
        }
    }
}

// An entry whose password is stored as nothing (a table kept by an older
// program, which took a password of blanks) is not open to everyone who
// submits a blank: such an entry opens for nobody.
TEST(Delete, AnEntryStoredWithoutAPasswordOpensForNobody) {
    TwoEntryBook book;
    std::string table = book.table;
    table.replace(expected::RecordOffset(2) + 573, 8, 8, ' ');
    WriteFileBytes(guestbook::TablePath(book.dir.path()), table);
    for (const char* submitted : {" ", "        ", "|~"}) {
        SCOPED_TRACE(submitted);
        EXPECT_PAGE(Delete(book.dir.path(), {{"PAGE", "2"}, {"PASSWORD", submitted}}).output,
                    "delete-password-invalid");
    }
    EXPECT_EQ(book.current(), table);
}

// Another run holds the entry's record lock past the store's bound, as a
// run that never lets go would: the entry cannot be read, the visitor is
// told on the delete page, and the flag stays as it was.
TEST(Delete, AnotherRunsRecordLockStopsTheToggle) {
    TwoEntryBook book;
    {
        HeldLock lock(guestbook::TablePath(book.dir.path()), expected::RecordOffset(2), 1);
        ASSERT_TRUE(lock.held());
        CgiResult run = Delete(book.dir.path(), {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, "delete-file-record-read-error");
    }
    EXPECT_EQ(book.current(), book.table);
    EXPECT_PAGE(Delete(book.dir.path(), {{"PAGE", "2"}, {"PASSWORD", "bobpw"}}).output,
                "delete-marked-deleted");
}

TEST(Delete, ATableThatIsNotAGuestbookIsReportedOnTheDeletePage) {
    TwoEntryBook book;
    std::string table = book.table;
    table[32] = 'X';
    WriteFileBytes(guestbook::TablePath(book.dir.path()), table);
    EXPECT_PAGE(Delete(book.dir.path(), {{"PAGE", "1"}, {"PASSWORD", "Secret12"}}).output,
                "delete-incorrect-database-file");
    EXPECT_EQ(book.current(), table);
}

}  // namespace
