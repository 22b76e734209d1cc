// The operator hides, restores and hides by a text through marrowby-admin;
// the visitors' pages of the real guestbook then show what the operator
// did: a hidden entry is gone from the list, the record page and the
// search, and no password opens it from the web.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_locks.h"
#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using guestbook::Entry;
using guestbook::FormFields;

// The searched texts are spread on purpose: "CHEAP" stands only in the comment and "spampw" only
// in the password, so a match tells which field was looked at. The optional fields are filled, so
// none is stored as "No Entry".
const Entry Spammer{.name = "Spam Seller",
                    .address = "x",
                    .city = "Nowhere",
                    .state = "x",
                    .country = "x",
                    .postal = "x",
                    .phone = "x",
                    .email = "spam@example.com",
                    .fax = "x",
                    .webPage = "http://spam.example.com",
                    .comment = "Buy CHEAP pills",
                    .password = "spampw"};

// Gives the entry as its record reads after hiding, which blanks the password. It works on a copy,
// so the shared constant keeps its own.
Entry WithoutPassword(Entry entry) {
    entry.password.clear();
    return entry;
}

// Ann as page 1, Bob as page 2, the spammer as page 3.
struct ThreeEntryBook : sample::TwoEntryBook {
    // The base has already signed Ann and Bob. The snapshot in table is taken again after the
    // third signing, so that tests compare against the book as it was before the operator touched
    // it.
    ThreeEntryBook() {
        guestbook::SignBook(dir.path(), Spammer);
        table = current();
    }
    std::string tablePath() const { return guestbook::TablePath(dir.path()).string(); }
    AdminResult admin(std::vector<std::string> words) const {
        words.insert(words.begin(), tablePath());
        return RunAdmin(words);
    }
};

// The table with record n's bytes replaced.
std::string WithRecord(std::string table, std::uint32_t n, const std::string& record) {
    // The new record has the same length as the old one, so the header, the other records and the
    // end mark keep their places.
    table.replace(expected::RecordOffset(n), expected::TableRecordLength, record);
    return table;
}

std::string HiddenSpammerRecord() {
    // Date and time are those of the signing: hiding does not stamp the entry anew.
    return expected::RecordBytes('*', expected::FakeDate, expected::FakeClock,
                                 WithoutPassword(Spammer));
}

CgiResult SearchName(const std::filesystem::path& dir, const std::string& text) {
    // Goes through the guestbook's own search, so the result is what a visitor would get, not what
    // the admin tool reads from the table.
    return guestbook::PostFunction(dir, "LOCATENEXT",
                                   {{"FIELDNAME", "NAME"},
                                    {"FIELDNUM", "2"},
                                    {"NAME", text},
                                    {"LOCATEVALUE", "0"},
                                    {"RECORD", "1"},
                                    {"DIRECTION", "0"}});
}

CgiResult Modify(const std::filesystem::path& dir, const std::string& record, const Entry& entry) {
    // The password in the entry stands for the one the visitor types, so a caller tries another by
    // changing that field.
    FormFields fields{{"RECORD", record}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return guestbook::PostFunction(dir, "MODIFY", fields);
}

// What a visitor sees of entry 3 once the operator has hidden it.
void ExpectGoneFromTheVisitorsPages(const ThreeEntryBook& book) {
    const std::filesystem::path& dir = book.dir.path();
    const CgiResult list = guestbook::PostMenu(dir, "LIST");
    // Finding Ann shows that the list was really made; without this check an empty or failed page
    // would pass the next one.
    EXPECT_NE(list.output.find("Ann Example"), std::string::npos);
    EXPECT_EQ(list.output.find("Spam Seller"), std::string::npos);
    const CgiResult record = guestbook::PostFunction(dir, "READGOTO", {{"RECORD", "3"}});
    EXPECT_EQ(record.output.find("Spam Seller"), std::string::npos);
    EXPECT_EQ(record.output.find("CHEAP"), std::string::npos);
    EXPECT_EQ(guestbook::StatusLineOf(SearchName(dir, "spam").output), "spam - Not Found ");

    // Neither the old password nor an empty one opens it.
    const std::string before = book.current();
    // The hidden record's password is all blanks, so a comparison that pads or trims what was
    // typed could take a blank one as right. One and two blanks are tried beside the old password.
    for (const char* password : {"spampw", " ", "  "}) {
        const CgiResult deleted =
            guestbook::PostFunction(dir, "DELETE", {{"PAGE", "3"}, {"PASSWORD", password}});
        EXPECT_PAGE(deleted.output, "delete-password-invalid") << password;
        // All but the password stays as it was signed, so nothing else in the form can be the
        // reason for the refusal.
        Entry edit = Spammer;
        edit.password = password;
        const CgiResult modified = Modify(dir, "3", edit);
        EXPECT_EQ(guestbook::StatusLineOf(modified.output), "Password Invalid") << password;
    }
    // None of the six refused requests may have written to the table.
    EXPECT_EQ(book.current(), before);
}

TEST(AdminHide, HidesTheEntryFromEveryVisitorsPage) {
    ThreeEntryBook book;
    const AdminResult run = book.admin({"hide", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_NE(run.output.find("     3  hidden   2026/07/04 09:05:30  Spam Seller"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("1 entry hidden\n"), std::string::npos);
    // Only record 3 changed, to the flag '*' and a blank password; the
    // header, the count and the end mark stay.
    EXPECT_EQ(book.current(), WithRecord(book.table, 3, HiddenSpammerRecord()));
    ExpectGoneFromTheVisitorsPages(book);

    const guestbook::TableContents theirs = guestbook::ReadThroughDbfread(book.tablePath());
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    // The records are counted from 0 here, so entry 3 is index 2. The password is the last of the
    // fourteen columns and so has index 13.
    EXPECT_EQ(theirs.records[2].flag, '*');
    EXPECT_EQ(theirs.records[2].values[13], "");
}

TEST(AdminHide, AnyNumberOutOfRangeChangesNothing) {
    ThreeEntryBook book;
    // In the first case the good number comes before the bad one: a tool that changed entries as
    // it went would already have hidden entry 1 on reaching 4. All numbers have to be checked
    // before the first write.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"hide", "1", "4"},
                                                  std::vector<std::string>{"restore", "4", "2"}}) {
        const AdminResult run = book.admin(words);
        EXPECT_EQ(run.exitCode, 1) << words[0];
        EXPECT_NE(run.error.find("there is no entry 4: the table counts 3; nothing was changed"),
                  std::string::npos)
            << run.error;
        // Not even a line with a count of 0 is printed when the run is refused.
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(book.current(), book.table);
    }
}

TEST(AdminHide, AnEntryAlreadyHiddenIsSaidSoAndLeftAlone) {
    ThreeEntryBook book;
    ASSERT_EQ(book.admin({"hide", "3"}).exitCode, 0);
    const std::string hidden = book.current();
    const AdminResult again = book.admin({"hide", "3"});
    EXPECT_EQ(again.exitCode, 0);
    // The second run is no failure: it exits with 0, mentions the entry on the error stream and
    // does not count it as hidden.
    EXPECT_EQ(again.error, "marrowby-admin: entry 3 is already hidden\n");
    EXPECT_EQ(again.output, "0 entries hidden\n");
    EXPECT_EQ(book.current(), hidden);
}

TEST(AdminRestore, AHiddenEntryComesBackWithoutItsPassword) {
    ThreeEntryBook book;
    ASSERT_EQ(book.admin({"hide", "3"}).exitCode, 0);
    // Hiding wiped the password from the table, so restoring can only bring back the flag. The
    // operator is warned because the visitor loses control of the entry for good.
    const AdminResult run = book.admin({"restore", "3"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_NE(run.error.find("entry 3 is live again without a password: its visitor can no longer "
                             "edit or delete it"),
              std::string::npos)
        << run.error;
    EXPECT_EQ(book.current(),
              WithRecord(book.table, 3,
                         expected::RecordBytes(' ', expected::FakeDate, expected::FakeClock,
                                               WithoutPassword(Spammer))));
    const CgiResult list = guestbook::PostMenu(book.dir.path(), "LIST");
    EXPECT_NE(list.output.find("Spam Seller"), std::string::npos);
    // The visitor's old password must not work on the restored entry, whose stored password is
    // still blank.
    const CgiResult deleted =
        guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "3"}, {"PASSWORD", "spampw"}});
    EXPECT_PAGE(deleted.output, "delete-password-invalid");
}

TEST(AdminRestore, AVisitorsDeletedEntryComesBackWithItsPassword) {
    ThreeEntryBook book;
    guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});
    const AdminResult listed = book.admin({"list", "--deleted"});
    // Position 0 means that the output starts with entry 2, so the live entry 1 was not listed
    // before it.
    EXPECT_EQ(listed.output.find("     2  deleted  "), 0u) << listed.output;
    // Entry 1 was never deleted. It is only mentioned on the error stream, does not stop the run
    // and is left out of the count.
    const AdminResult run = book.admin({"restore", "2", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.error, "marrowby-admin: entry 1 is already live\n");
    EXPECT_EQ(run.output.find("     2  live     "), 0u) << run.output;
    EXPECT_NE(run.output.find("1 entry restored\n"), std::string::npos);
    // A visitor's delete sets the flag and keeps the password, so resetting the flag gives back
    // the table byte for byte.
    EXPECT_EQ(book.current(), book.table);
    // Its visitor's password still works.
    const CgiResult deleted =
        guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});
    EXPECT_PAGE(deleted.output, "delete-marked-deleted");
}

TEST(AdminHideMatch, HidesEveryLiveEntryHoldingTheText) {
    struct Case {
        std::vector<std::string> words;
        bool hidesSpammer;
    };
    // Each text is tried against the comment "Buy CHEAP pills", the name or the address of the
    // mail. The leading blank of " cheap" matches the one after "Buy", and "cheap  pills" shrinks
    // to a single blank before it is compared. The field's name may be in either case.
    const Case cases[] = {
        {{"--match", "cheap"}, true},
        {{"--match", "ChEaP PiLlS   "}, true},  // case and trailing blanks do not count
        {{"--match", "pills", "--field", "comment"}, true},
        {{"--match", "SPAM@", "--field", "EMAIL"}, true},
        {{"--match", "cheap", "--field", "NAME"}, false},
        {{"--match", " cheap"}, true},              // a leading blank is part of the text
        {{"--match", "cheap  pills"}, true},        // a run of blanks counts as one
        {{"--match", "Buy\xc2\xa0  CHEAP"}, true},  // as does a no-break space
        {{"--match", "spampw"}, false},             // the password is never looked at
    };
    // Every case gets a fresh book, since a match changes the table and would leave the next case
    // nothing to hide.
    for (const Case& c : cases) {
        ThreeEntryBook book;
        std::vector<std::string> words{"hide"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const AdminResult run = book.admin(words);
        EXPECT_EQ(run.exitCode, 0) << c.words[1] << run.error;
        if (c.hidesSpammer) {
            // The output has to begin with entry 3, which shows that neither Ann nor Bob was
            // hidden before it.
            EXPECT_EQ(run.output.find("     3  hidden   "), 0u) << c.words[1] << run.output;
            EXPECT_NE(run.output.find("\n1 entry hidden\n"), std::string::npos) << c.words[1];
            EXPECT_EQ(book.current(), WithRecord(book.table, 3, HiddenSpammerRecord()));
        } else {
            EXPECT_EQ(run.output, "0 entries hidden\n") << c.words[1];
            EXPECT_EQ(book.current(), book.table);
        }
    }
}

TEST(AdminHideMatch, ADryRunSaysWhatItWouldHideAndChangesNothing) {
    ThreeEntryBook book;
    // "example" is in all three entries: in Ann's name, in Bob's mail address and in the
    // spammer's. The lines show the status as it still is, "live", because nothing is written.
    const AdminResult run = book.admin({"hide", "--match", "example", "--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.output.find("     1  live     2026/07/04 09:05:30  Ann Example"), 0u)
        << run.output;
    EXPECT_NE(run.output.find("\n     2  live     "), std::string::npos);
    EXPECT_NE(run.output.find("\n     3  live     "), std::string::npos);
    EXPECT_NE(run.output.find("\n3 entries would be hidden\n"), std::string::npos);
    EXPECT_EQ(book.current(), book.table);
}

TEST(AdminHideMatch, LeavesDeletedEntriesAsTheyAre) {
    ThreeEntryBook book;
    guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "3"}, {"PASSWORD", "spampw"}});
    const std::string deleted = book.current();
    // The text does occur in entry 3, but the visitor has deleted it. Hiding it as well would wipe
    // the password, and a later restore could no longer give the entry back to its visitor.
    const AdminResult run = book.admin({"hide", "--match", "cheap"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "0 entries hidden\n");
    EXPECT_EQ(book.current(), deleted);
}

TEST(AdminHideMatch, HiddenByTextIsGoneFromTheVisitorsPages) {
    ThreeEntryBook book;
    ASSERT_EQ(book.admin({"hide", "--match", "spam seller", "--field", "name"}).exitCode, 0);
    EXPECT_EQ(book.current(), WithRecord(book.table, 3, HiddenSpammerRecord()));
    ExpectGoneFromTheVisitorsPages(book);
}

// Another run writing entry 3 holds its flag byte's lock: hide and restore
// wait their turn like a visitor's writer, and give up with the store's
// message, changing nothing, once the store's bound has passed.
TEST(AdminHide, WaitsForAnotherRunsRecordLockWithinTheBound) {
    ThreeEntryBook book;
    // The lock covers just this one byte, where the record begins.
    const std::uint64_t flagByte = expected::RecordOffset(3);
    {
        HeldLock lock(book.tablePath(), flagByte, 1);
        // Checked before the thread starts: a failed ASSERT returns from the test, and leaving
        // with a thread not yet joined would end the whole program.
        ASSERT_TRUE(lock.held());
        AdminResult run;
        // The tool blocks until the lock is free, so it needs a thread of its own while this one
        // keeps the lock and then lets go.
        std::thread moderator([&] { run = book.admin({"hide", "3"}); });
        // The pause has to be shorter than StoreLockWait, or the tool would give up before the
        // lock is released.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        lock.Release();
        // The result is written by the other thread and may be read only after the join.
        moderator.join();
        EXPECT_EQ(run.exitCode, 0) << run.error;
        EXPECT_EQ(book.current(), WithRecord(book.table, 3, HiddenSpammerRecord()));
    }
    const std::string hidden = book.current();
    // This lock is held to the end of the test, so the restore cannot get its turn.
    HeldLock lock(book.tablePath(), flagByte, 1);
    ASSERT_TRUE(lock.held());
    const auto start = std::chrono::steady_clock::now();
    const AdminResult run = book.admin({"restore", "3"});
    // The clock starts before the tool does, so a run that gave up without waiting out the bound
    // would be caught here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, StoreLockWait);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.error,
              "marrowby-admin: entry 3 could not be changed: File Record Lock Error Has Occured\n");
    EXPECT_EQ(run.output, "0 entries restored\n");
    EXPECT_EQ(book.current(), hidden);
}

TEST(AdminList, ShowsTheStatusesAndTheEntriesAfterANumber) {
    ThreeEntryBook book;
    // Together with the hide below this leaves one entry of each status: 1 live, 2 deleted and 3
    // hidden.
    guestbook::PostFunction(book.dir.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "bobpw"}});
    ASSERT_EQ(book.admin({"hide", "3"}).exitCode, 0);
    const AdminResult all = book.admin({"list"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_EQ(all.output,
              "     1  live     2026/07/04 09:05:30  Ann Example               Marrowby        "
              "England       ann@example.org               Lovely village.\n"
              "     2  deleted  2026/07/04 09:05:30  Bob                       York            "
              "UK            bob@example.org               c\n"
              "     3  hidden   2026/07/04 09:05:30  Spam Seller               Nowhere         "
              "x             spam@example.com              Buy CHEAP pills\n");
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> numbers;
    };
    // --after leaves out the given number itself, so 1 gives 2 and 3, and 3 gives nothing. Filters
    // add up: after entry 1 there is no live one left, so the last case is empty.
    const Case cases[] = {
        {{"--live"}, {"1"}},
        {{"--deleted"}, {"2"}},
        {{"--hidden"}, {"3"}},
        {{"--after", "1"}, {"2", "3"}},
        {{"--after", "0"}, {"1", "2", "3"}},
        {{"--after", "3"}, {}},
        {{"--after", "1", "--live"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words{"list"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const AdminResult run = book.admin(words);
        EXPECT_EQ(run.exitCode, 0) << c.words[0];
        std::string numbers;
        // Takes the first six characters of each line, the number set to the right. Every line
        // ends in a newline, so the step past the last one lands on the size and ends the loop.
        // For entries 2 and 3 this gives "     2;     3;".
        for (std::size_t at = 0; at < run.output.size(); at = run.output.find('\n', at) + 1) {
            numbers += run.output.substr(at, 6) + ";";
        }
        std::string wanted;
        // Pads the wanted number to the same six characters.
        for (const std::string& n : c.numbers) wanted += std::string(6 - n.size(), ' ') + n + ";";
        EXPECT_EQ(numbers, wanted) << c.words[0] << " " << run.output;
    }
}

TEST(AdminShow, ShowsEveryFieldButThePassword) {
    ThreeEntryBook book;
    const AdminResult run = book.admin({"show", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    // The password is given only as "set" or "none", never as its text.
    EXPECT_EQ(run.output,
              "Entry           1\n"
              "Status          live\n"
              "Date            2026/07/04\n"
              "Time            09:05:30\n"
              "Name            Ann Example\n"
              "Address         1 High Street\n"
              "City            Marrowby\n"
              "State/Province  North Riding\n"
              "Country         England\n"
              "Postal Code     MB1 2AB\n"
              "Phone           01234 567890\n"
              "Email           ann@example.org\n"
              "Fax             01234 567891\n"
              "Web Page        http://example.org/ann\n"
              "Comment         Lovely village.\n"
              "Password        set\n");
    // Hidden first, so that the JSON form shows the other status and, with the password wiped,
    // "none".
    ASSERT_EQ(book.admin({"hide", "3"}).exitCode, 0);
    const AdminResult json = book.admin({"show", "3", "--format", "json"});
    EXPECT_EQ(
        json.output,
        "{\"record\": 3, \"status\": \"hidden\", \"date\": \"2026/07/04\", \"time\": "
        "\"09:05:30\", \"name\": \"Spam Seller\", \"address\": \"x\", \"city\": \"Nowhere\", "
        "\"state\": \"x\", \"country\": \"x\", \"postal\": \"x\", \"phone\": \"x\", \"email\": "
        "\"spam@example.com\", \"fax\": \"x\", \"webpage\": \"http://spam.example.com\", "
        "\"comment\": \"Buy CHEAP pills\", \"password\": \"none\"}\n");
}

// "No Entry" is what the guestbook stores for an optional field left
// empty, and nobody typed it: a text found only in it matches nothing.
TEST(AdminHideMatch, LooksOnlyAtWhatVisitorsTyped) {
    ThreeEntryBook book;
    // These become entries 4 to 8. Name and password are all they give, so the table now holds "No
    // Entry" many times over.
    for (int i = 0; i < 5; ++i)
        guestbook::SignBook(book.dir.path(),
                            {.name = "Guest " + std::to_string(i), .password = "p"});
    const std::string before = book.current();
    // "try" is the tail of "No Entry" and occurs in nothing that a visitor typed here.
    for (const char* text : {"try", "No Entry", "entry"}) {
        const AdminResult run = book.admin({"hide", "--match", text, "--dry-run"});
        EXPECT_EQ(run.exitCode, 0) << text;
        EXPECT_EQ(run.output, "0 entries would be hidden\n") << text;
    }
    const AdminResult named = book.admin({"hide", "--match", "guest 3", "--field", "NAME"});
    // Guest 0 is entry 4, so Guest 3 is entry 7.
    EXPECT_EQ(named.output.find("     7  hidden   "), 0u) << named.output;
    EXPECT_NE(named.output.find("\n1 entry hidden\n"), std::string::npos);
}

// Entries are folded to ASCII when signed: a match text is folded the same
// way, and the tool says what it looked for.
TEST(AdminHideMatch, FoldsTheTextAsEntriesAreFolded) {
    ThreeEntryBook book;
    // Stored as "Zoe", which the capital letter of the search below matches only after it is
    // folded to "ZOE" and compared without regard to case.
    guestbook::SignBook(book.dir.path(), sample::With(sample::Plain, {{&Entry::name, "Zo\u00eb"}}));
    const AdminResult run = book.admin({"hide", "--match", "ZO\u00cb", "--field", "name"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.error,
              "marrowby-admin: --match \"ZO\u00cb\" is taken as \"ZOE\" (texts are "
              "compared as entries are stored, in ASCII, a run of blanks as one)\n");
    EXPECT_EQ(run.output.find("     4  hidden   2026/07/04 09:05:30  Zoe "), 0u) << run.output;
    // The euro sign has no ASCII form, so nothing is left of the text. An empty text is contained
    // in every value, so the run is refused as a usage error instead of matching the whole book.
    const AdminResult nothing = book.admin({"hide", "--match", "\xe2\x82\xac"});
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_NE(nothing.error.find("holds nothing an entry can hold"), std::string::npos);
}

// A table written by another program may hold control bytes: list and show
// print them as "?", so an escape sequence planted in a value never
// reaches the operator's terminal.
TEST(AdminList, PrintsNoControlBytes) {
    ThreeEntryBook book;
    std::string bytes = book.current();
    // The name follows the flag byte, the 10 bytes of the date and the 8 of the time.
    const std::uint32_t name = expected::RecordOffset(1) + 1 + 10 + 8;
    // Exactly 16 bytes replace 16, so the columns behind stay in place. They hold an escape, a
    // bell, the two-byte UTF-8 form of U+009B and a line end. The literal is split because the "2"
    // would otherwise belong to the hex escape.
    bytes.replace(name, 16,
                  "\x1b]0;owned\x07\xc2\x9b"
                  "2J\r\n");
    WriteFileBytes(book.tablePath(), bytes);
    const AdminResult list = book.admin({"list"});
    // The bell gives one "?" and the pair C2 9B together another, while the carriage return and
    // the line feed give one each.
    EXPECT_EQ(list.output.find("     1  live     2026/07/04 09:05:30  ?]0;owned??2J??   "), 0u)
        << list.output;
    const AdminResult show = book.admin({"show", "1"});
    EXPECT_NE(show.output.find("\nName            ?]0;owned??2J??\n"), std::string::npos)
        << show.output;
    const AdminResult json = book.admin({"show", "1", "--format", "json"});
    // JSON keeps the bytes apart as escapes, so C2 and 9B appear as two of them and nothing is
    // lost to a "?".
    EXPECT_NE(json.output.find("\"name\": \"\\u001b]0;owned\\u0007\\u00c2\\u009b2J\\u000d\\u000a"),
              std::string::npos)
        << json.output;
    for (const AdminResult& run : {list, show, json}) {
        // Where char is signed, bytes from 0x80 up are negative and fail the lower bound; where it
        // is not, they fail the upper one. The cast prints the offending byte as a number instead
        // of sending it to the terminal.
        for (char c : run.output) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
    }
}

}  // namespace
