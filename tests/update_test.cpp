// Editing an entry through the real program: the update selection page,
// UPDATE showing the entry on the form, and MODIFY checking the password and
// rewriting the entry in place.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/password_cases.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using expected::RecordAt;
using guestbook::Entry;
using guestbook::FormFields;
using sample::Ann;
using sample::Bob;
using sample::Markup;

// The password has to match the one Ann signed with, or each accepted edit of page 1 below would
// be refused. It fills all eight bytes of the field, so the stored record ends in it without
// padding.
const Entry Edited{.name = "Ann Edited",
                   .address = "3 New Road",
                   .city = "Leeds",
                   .state = "West",
                   .country = "England",
                   .postal = "LS1",
                   .phone = "5",
                   .email = "ann@new.example",
                   .fax = "6",
                   .webPage = "http://new.example",
                   .comment = "Moved.",
                   .password = "secret12"};

// Entries are signed a few days before they are edited, so an edit's own
// date and time (the pinned clock) show.
constexpr const char* SignTime = "2026-07-01 08:00:00";

// Takes the entry by value, so the shared constants such as Edited and Ann stay as they are for
// the other tests.
Entry WithName(Entry entry, const std::string& name) {
    entry.name = name;
    return entry;
}

Entry WithPassword(Entry entry, const std::string& password) {
    entry.password = password;
    return entry;
}

// A book with Ann as page 1 and Bob as page 2, signed before the edits.
struct TwoEntryBook : sample::TwoEntryBook {
    // Hands SignTime to the base, so both entries carry 2026/07/01 and a record rewritten at the
    // pinned clock can be told from an untouched one.
    TwoEntryBook() : sample::TwoEntryBook(SignTime) {}
};

// The record is text, not a number, so that a test can post what a browser might: "", "0", "-1" or
// a page past the end.
FormFields ModifyFields(const std::string& record, const Entry& entry) {
    FormFields fields{{"RECORD", record}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return fields;
}

// Passes no time, so the edit runs at the default clock, which the tests below expect in the
// record as 2026/07/04 and 09:05:30.
CgiResult Modify(const std::filesystem::path& dir, const std::string& record, const Entry& entry) {
    return guestbook::PostFunction(dir, "MODIFY", ModifyFields(record, entry));
}

TEST(UpdateSelection, UpdateButtonAsksForThePageNumber) {
    ScratchDirectory dir;
    CgiResult run = guestbook::PostMenu(dir.path(), "UPDATE");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "update-select-ready");
}

TEST(Update, ShowsTheStoredEntryOnTheEditFormWithAnEmptyPasswordBox) {
    TwoEntryBook book;
    CgiResult run = guestbook::PostFunction(book.dir.path(), "UPDATE", {{"RECORD", " 2 "}});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "update-bob-2");
    EXPECT_EQ(run.output.find("bobpw"), std::string::npos);
    EXPECT_EQ(book.current(), book.table);
}

TEST(Update, RefusesNumbersThatNameNoEntry) {
    struct Case {
        const char* what;
        FormFields fields;
        const char* message;
        const char* page;
    };
    const Case cases[] = {
        {"no RECORD", {}, "Invalid Number", "error-invalid-number"},
        {"empty RECORD", {{"RECORD", ""}}, "Invalid Number", "error-invalid-number"},
        {"page 0", {{"RECORD", "0"}}, "Page Number Not Valid", "error-page-number-not-valid"},
        {"a negative page",
         {{"RECORD", "-3"}},
         "Page Number Not Valid",
         "error-page-number-not-valid"},
        {"past the last page",
         {{"RECORD", "3"}},
         "Page Number Not Valid",
         "error-page-number-not-valid"},
        {"letters only",
         {{"RECORD", "abc"}},
         "Page Number Not Valid",
         "error-page-number-not-valid"},
    };
    TwoEntryBook book;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgiResult run = guestbook::PostFunction(book.dir.path(), "UPDATE", c.fields);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, c.page);
    }
    EXPECT_EQ(book.current(), book.table);
}

TEST(Update, OnAnEmptyBookSaysSo) {
    ScratchDirectory dir;
    CgiResult run = guestbook::PostFunction(dir.path(), "UPDATE", {{"RECORD", "1"}});
    EXPECT_PAGE(run.output, "error-no-records-database-empty");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())).size(), 483u);
}

TEST(Modify, RewritesTheEntryInPlaceWithTheTimeOfTheEdit) {
    TwoEntryBook book;
    CgiResult run = Modify(book.dir.path(), "1", Edited);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "read-ann-edited-1-of-2");

    // Same length, same header (count and last-update date), same end mark
    // and neighbour; only the record's own bytes change, password as typed.
    std::string table = book.current();
    ASSERT_EQ(table.size(), book.table.size());
    EXPECT_EQ(table.substr(0, expected::TableDataStart),
              book.table.substr(0, expected::TableDataStart));
    EXPECT_EQ(RecordAt(table, 1), expected::RecordBytes(' ', "2026/07/04", "09:05:30", Edited));
    EXPECT_EQ(RecordAt(table, 2), RecordAt(book.table, 2));
    EXPECT_EQ(table.substr(table.size() - 2), "\r\x1a");

    // The edited entry reads back for the next edit with its new values.
    CgiResult again = guestbook::PostFunction(book.dir.path(), "UPDATE", {{"RECORD", "1"}});
    EXPECT_PAGE(again.output, "update-ann-edited-1");
}

// A form holds what the visitor typed: an optional field left empty comes
// back empty, not as "No Entry", and the password box empty, so an
// eight-letter password typed into it is sent whole. Sent back unchanged,
// the form stores the entry as it was.
TEST(Update, TheFormHoldsWhatWasTypedAndSendsItBackUnchanged) {
    ScratchDirectory dir;
    const Entry sparse{.name = "Dee", .city = "Leeds", .password = "eightpw8"};
    ASSERT_EQ(guestbook::SignBook(dir.path(), sparse, SignTime).exitCode, 0);
    const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    ASSERT_NE(RecordAt(table, 1).find("No Entry"), std::string::npos);

    const CgiResult form = guestbook::PostFunction(dir.path(), "UPDATE", {{"RECORD", "1"}});
    EXPECT_PAGE(form.output, "update-dee-1");
    EXPECT_EQ(form.output.find("No Entry"), std::string::npos);

    // Given back after a refusal, it holds the same.
    const CgiResult refused = Modify(dir.path(), "1", WithPassword(sparse, "wrongpw8"));
    EXPECT_PAGE(refused.output, "update-password-invalid-dee-1");
    const CgiResult sent = Modify(dir.path(), "1", sparse);
    EXPECT_EQ(guestbook::StatusLineOf(sent.output), "Ready");
    // Only the stamp of the edit's time differs.
    const std::string after = ReadFileBytes(guestbook::TablePath(dir.path()));
    EXPECT_EQ(RecordAt(after, 1).substr(19), RecordAt(table, 1).substr(19));
    EXPECT_EQ(after.size(), table.size());
}

TEST(Modify, RefusedEditsLeaveTheTableAsItWas) {
    FormFields faxMissing = ModifyFields("1", Edited);
    std::erase_if(faxMissing, [](const auto& field) { return field.first == "FAX"; });
    // A form sent back holds the values as typed, its password box empty.
    struct Case {
        const char* what;
        FormFields fields;
        const char* page;
    };
    const Case cases[] = {
        {"no RECORD", guestbook::EntryFields(Edited), "error-invalid-number"},
        {"empty RECORD", ModifyFields("", Edited), "error-invalid-number"},
        {"RECORD 0", ModifyFields("0", Edited), "error-invalid-number"},
        {"a typed field missing", faxMissing, "error-form-invalid"},
        {"NAME emptied", ModifyFields("1", WithName(Edited, "")),
         "update-name-requires-entry-ann-edited-without-name-1"},
        {"NAME emptied on a page past the end keeps its RECORD",
         ModifyFields("7", WithName(Edited, "")),
         "update-name-requires-entry-ann-edited-without-name-7"},
        {"past the last page", ModifyFields("3", Edited), "error-page-number-not-valid"},
        {"a negative page", ModifyFields("-1", Edited), "error-page-number-not-valid"},
        {"another entry's password", ModifyFields("1", WithPassword(Edited, "bobpw   ")),
         "update-password-invalid-ann-edited-1"},
    };
    TwoEntryBook book;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgiResult run = guestbook::PostFunction(book.dir.path(), "MODIFY", c.fields);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, c.page);
    }
    EXPECT_EQ(book.current(), book.table);
}

TEST(Modify, OnAnEmptyBookSaysSo) {
    ScratchDirectory dir;
    CgiResult run = Modify(dir.path(), "1", Edited);
    EXPECT_PAGE(run.output, "error-no-records-database-empty");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())).size(), 483u);
}

TEST(Modify, PasswordRules) {
    for (const PasswordCase& c : PasswordCases()) {
        SCOPED_TRACE(c.what);
        // Each case needs its own book, since an accepted edit stores the submitted password and
        // would change what the next case is compared with.
        ScratchDirectory dir;
        ASSERT_EQ(guestbook::SignBook(dir.path(), WithPassword(Ann, c.stored), SignTime).exitCode,
                  0);
        std::string before = ReadFileBytes(guestbook::TablePath(dir.path()));
        CgiResult run = Modify(dir.path(), "1", WithPassword(Edited, c.submitted));
        std::string after = ReadFileBytes(guestbook::TablePath(dir.path()));
        if (c.accepted) {
            EXPECT_NE(run.output.find("<TITLE>Marrowby - Read</TITLE>"), std::string::npos);
            // An accepted edit has to alter the record: Ann's values give way to Edited's and the
            // July 1 date to the clock's.
            EXPECT_NE(RecordAt(after, 1), RecordAt(before, 1));
            // The same submission opens the entry again for the next edit.
            EXPECT_NE(Modify(dir.path(), "1", WithPassword(Edited, c.submitted))
                          .output.find("Marrowby - Read"),
                      std::string::npos);
        } else {
            EXPECT_NE(run.output.find("<CENTER>Password Invalid</CENTER>"), std::string::npos);
            // A refused visitor gets the edit form again, still set to post MODIFY, so the
            // password can be corrected and the form sent once more.
            EXPECT_NE(run.output.find("NAME=\"FUNCTION\" VALUE=\"MODIFY\""), std::string::npos);
            EXPECT_EQ(after, before);
        }
    }
}

// An entry whose password is stored as nothing (a table kept by an older
// program) is not rewritten by whoever sends the edit form with its password
// box empty or blank: such an entry opens for nobody.
TEST(Modify, AnEntryStoredWithoutAPasswordOpensForNobody) {
    TwoEntryBook book;
    std::string table = book.table;
    table.replace(expected::RecordOffset(2) + 573, 8, 8, ' ');
    WriteFileBytes(guestbook::TablePath(book.dir.path()), table);
    for (const char* submitted : {" ", "|~"}) {
        SCOPED_TRACE(submitted);
        EXPECT_PAGE(Modify(book.dir.path(), "2", WithPassword(Edited, submitted)).output,
                    "update-password-invalid-ann-edited-2");
    }
    EXPECT_EQ(book.current(), table);
}

TEST(Modify, NewPasswordIsStoredInTheCaseSubmitted) {
    TwoEntryBook book;
    // Passwords are compared without regard to case, so the upper-case spelling opens Ann's entry;
    // the edit then stores that spelling in place of hers.
    ASSERT_EQ(Modify(book.dir.path(), "1", WithPassword(Ann, "SECRET12")).exitCode, 0);
    // Taking everything from offset 573 to the record's end also shows that nothing follows the
    // password.
    EXPECT_EQ(RecordAt(book.current(), 1).substr(573), "SECRET12");
    // The old spelling still opens it: only the case differs.
    EXPECT_NE(Modify(book.dir.path(), "1", Ann).output.find("Marrowby - Read"), std::string::npos);
}

TEST(Modify, BringsADeletedEntryBack) {
    TwoEntryBook book;
    CgiResult deleted =
        guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});
    EXPECT_PAGE(deleted.output, "delete-marked-deleted");
    ASSERT_EQ(book.current()[expected::RecordOffset(2)], '*');

    Entry edit = Bob;
    edit.comment = "Back again";
    CgiResult run = Modify(book.dir.path(), "2", edit);
    EXPECT_PAGE(run.output, "read-bob-back-again-2-of-2");
    EXPECT_EQ(RecordAt(book.current(), 2),
              expected::RecordBytes(' ', "2026/07/04", "09:05:30", edit));
}

TEST(Update, ADeletedEntryIsNotShownUntilItsOwnerReinstatesIt) {
    TwoEntryBook book;
    EXPECT_PAGE(
        guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}})
            .output,
        "delete-marked-deleted");
    const std::string table = book.current();

    CgiResult withdrawn = guestbook::PostFunction(book.dir.path(), "UPDATE", {{"RECORD", "2"}});
    EXPECT_PAGE(withdrawn.output, "error-page-record-marked-deleted");
    EXPECT_EQ(withdrawn.output.find("Bob"), std::string::npos);
    EXPECT_EQ(book.current(), table);
    // The live entry beside it still opens.
    EXPECT_PAGE(guestbook::PostFunction(book.dir.path(), "UPDATE", {{"RECORD", "1"}}).output,
                "update-ann-1");

    EXPECT_PAGE(
        guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}})
            .output,
        "delete-marked-undeleted");
    EXPECT_PAGE(guestbook::PostFunction(book.dir.path(), "UPDATE", {{"RECORD", "2"}}).output,
                "update-bob-2");
}

TEST(Modify, MarkupInEveryFieldIsShownAsTextOnTheFormAndTheRecordPage) {
    ScratchDirectory dir;
    ASSERT_EQ(guestbook::SignBook(dir.path(), Markup).exitCode, 0);
    CgiResult form = guestbook::PostFunction(dir.path(), "UPDATE", {{"RECORD", "1"}});
    EXPECT_PAGE(form.output, "update-markup-1");
    EXPECT_EQ(form.output.find("<script>"), std::string::npos);

    // Refused: the form comes back holding the submitted markup as text.
    CgiResult refused = Modify(dir.path(), "1", WithPassword(Markup, "nope"));
    EXPECT_PAGE(refused.output, "update-password-invalid-markup-1");

    CgiResult run = Modify(dir.path(), "1", Markup);
    EXPECT_PAGE(run.output, "read-markup-1-of-1");
    EXPECT_EQ(run.output.find("<b>"), std::string::npos);
}

// Another run holds the entry's record lock past the store's bound, as a
// run that never lets go would: the stored password cannot be read, the
// visitor is told, and the table is unchanged.
TEST(Modify, AnotherRunsRecordLockStopsTheRewrite) {
    TwoEntryBook book;
    {
        HeldLock lock(guestbook::TablePath(book.dir.path()), expected::RecordOffset(1), 1);
        ASSERT_TRUE(lock.held());
        CgiResult run = Modify(book.dir.path(), "1", Edited);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, "error-file-record-read-error");
    }
    EXPECT_EQ(book.current(), book.table);
    // The failure is in the error log too, with the table's path.
    std::string log = ReadFileBytes(guestbook::ErrorLogPath(book.dir.path()));
    EXPECT_NE(
        log.find(
            "marrowby.DBF\n\rFile Record Read Error (read: Resource temporarily unavailable)\n\r"),
        std::string::npos)
        << log;
}

TEST(UpdateAndModify, ATableThatIsNotAGuestbookIsReported) {
    TwoEntryBook book;
    std::string table = book.table;
    table[32] = 'X';
    WriteFileBytes(guestbook::TablePath(book.dir.path()), table);
    EXPECT_PAGE(guestbook::PostFunction(book.dir.path(), "UPDATE", {{"RECORD", "1"}}).output,
                "error-incorrect-database-file");
    EXPECT_PAGE(Modify(book.dir.path(), "1", Edited).output, "error-incorrect-database-file");
    EXPECT_EQ(book.current(), table);
}

}  // namespace
