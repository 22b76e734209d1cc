// New entries held for the operator's approval: with MARROWBY_HOLD_NEW=1 a
// signing is stored marked deleted and named in marrowby.HLD; every page
// treats it as a deleted entry until marrowby-admin approves it (live, out
// of the list) or rejects it (hidden, out of the list). Each test compares
// the book it holds entries in with a twin book that takes the same
// requests without holding, page for page and byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <set>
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
using guestbook::ServerVariables;

// The status line of a page about a held entry. Tests with signers running at once compare this
// alone, since the record number on the rest of the page depends on who came first.
constexpr const char* Awaits = "Entry Awaits Approval";

// The third entry in most of these tests. The fields not named here keep the values of
// sample::Plain, which is where the single letters in the expected CSV line come from.
const Entry Carl = sample::With(
    sample::Plain,
    {{&Entry::name, "Carl"}, {&Entry::comment, "Buy cheap watches"}, {&Entry::password, "carlpw"}});

// The list lies beside the table in the same directory, so each scratch book has its own.
std::filesystem::path HeldListPath(const std::filesystem::path& dir) {
    return dir / "marrowby.HLD";
}

// The default turns holding on. Other values are passed to show that they leave it off.
ServerVariables Holding(const std::string& setting = "1") {
    return {{"MARROWBY_HOLD_NEW", setting}};
}

// Without variables the request runs with no hold setting at all, so what Delete and Modify below
// do to a held entry comes from the held list and not from the environment.
CgiResult Post(const std::filesystem::path& dir, const std::string& verb, const FormFields& fields,
               const ServerVariables& variables = {}) {
    return guestbook::SendFunction(dir, "POST", verb, fields, variables);
}

// Signing holds unless told otherwise: pass {} for an entry that is to go live at once.
CgiResult Sign(const std::filesystem::path& dir, const Entry& entry,
               const ServerVariables& variables = Holding()) {
    return Post(dir, "NEW", guestbook::EntryFields(entry), variables);
}

// RECORD says which entry to change, and the entry's own fields follow, its password among them. A
// test sends a wrong password by changing that field of the entry.
FormFields ModifyFields(const std::string& record, const Entry& entry) {
    FormFields fields{{"RECORD", record}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return fields;
}

// Sent without the hold setting. A test that needs an edit to be held by the setting posts
// ModifyFields with Holding() itself.
CgiResult Modify(const std::filesystem::path& dir, const std::string& record, const Entry& entry) {
    return Post(dir, "MODIFY", ModifyFields(record, entry));
}

// The record number travels as PAGE here, unlike the other requests, which send it as RECORD.
CgiResult Delete(const std::filesystem::path& dir, const std::string& page,
                 const std::string& password) {
    return Post(dir, "DELETE", {{"PAGE", page}, {"PASSWORD", password}});
}

// The text to look for goes in the field that FIELDNAME names, so NAME appears both as a value and
// as a field.
CgiResult SearchName(const std::filesystem::path& dir, const std::string& name) {
    return Post(dir, "LOCATENEXT",
                {{"FIELDNUM", "2"},
                 {"FIELDNAME", "NAME"},
                 {"NAME", name},
                 {"LOCATEVALUE", "0"},
                 {"RECORD", "1"},
                 {"DIRECTION", "0"}});
}

// The words are taken by value because the table's path is put in front of them: {"approve", "3"}
// runs as path, approve, 3.
AdminResult Admin(const std::filesystem::path& dir, std::vector<std::string> words) {
    words.insert(words.begin(), guestbook::TablePath(dir).string());
    return RunAdmin(words);
}

// The raw bytes of the whole table, so comparing two of them catches a change in the header as
// well as in the records.
std::string Table(const std::filesystem::path& dir) {
    return ReadFileBytes(guestbook::TablePath(dir));
}

// The exact contents of a held list naming these entries in this order. Each line is the number
// padded with zeros to ten digits and a line feed, 11 bytes in all: 3 becomes "0000000003\n". Ten
// digits are enough for the largest 32-bit record number.
std::string HeldLines(std::initializer_list<int> numbers) {
    std::string lines;
    for (int n : numbers) {
        const std::string digits = std::to_string(n);
        lines += std::string(10 - digits.size(), '0') + digits + "\n";
    }
    return lines;
}

// How held names entry 3: "3@" and its mark.
std::string MarkedName(const std::filesystem::path& dir) {
    // The name is ten characters, "3@" and eight hexadecimal digits. The search takes the first
    // "3@" it meets, which is enough in a book of three entries; a book reaching entry 13 would
    // need a stricter search. When entry 3 is not held the result is empty.
    const std::string listed = Admin(dir, {"held"}).output;
    const std::size_t start = listed.find("3@");
    return start == std::string::npos ? "" : listed.substr(start, 10);
}

// The pages a visitor browsing the book gets, the record page of entry n
// left out: list, both list windows, search for the name.
std::vector<std::string> BrowsingPages(const std::filesystem::path& dir, const Entry& entry) {
    // The order is fixed so that two books can be compared as whole vectors. Only the name of the
    // entry is used, as the text to search for.
    return {guestbook::PostMenu(dir, "LIST").output,
            Post(dir, "LISTNEXT", {{"RECORD", "1"}}).output, SearchName(dir, entry.name).output,
            guestbook::PostMenu(dir, "READ").output};
}

// Ann and Bob live, then Carl signed: held in `held`; in `twin` signed
// without holding, and `deleted` signed and then deleted by Carl himself.
struct Books {
    // Three separate books that get the same signing, which can be compared byte for byte because
    // the records carry a fixed date and clock.
    sample::TwoEntryBook held;
    sample::TwoEntryBook twin;
    sample::TwoEntryBook deleted;
    CgiResult signing;

    Books() {
        // Ann and Bob are already records 1 and 2, so Carl becomes record 3 in each book. The page
        // is kept because a test checks what the signer was told.
        signing = Sign(held.dir.path(), Carl);
        Sign(twin.dir.path(), Carl, {});
        Sign(deleted.dir.path(), Carl, {});
        // The visitor's own deletion, which leaves the password in the record. That is why this
        // table can equal the held one; an entry hidden by the operator has its password cleared
        // and would differ.
        Delete(deleted.dir.path(), "3", Carl.password);
    }
};

// Follows one entry from signing to approval. While held, the book must look like the one where
// Carl deleted his entry, and after approval like the one where he was never held.
TEST(HeldEntries, ASigningIsHeldShownNowhereThenApprovedShownEverywhere) {
    Books books;
    const std::filesystem::path dir = books.held.dir.path();
    EXPECT_EQ(books.signing.exitCode, 0);
    EXPECT_PAGE(books.signing.output, "read-hidden-3-of-3-awaits-approval");

    // Stored as a deleted entry is, and named in the list, which only its
    // owner may read.
    EXPECT_EQ(Table(dir), Table(books.deleted.dir.path()));
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));
    struct stat status {};
    // lstat looks at the name itself, so a link in the list's place would be judged as a link and
    // not by the file it points to.
    ASSERT_EQ(::lstat(HeldListPath(dir).c_str(), &status), 0);
    EXPECT_TRUE(CreatedForOwnerOnly(status.st_mode)) << std::oct << status.st_mode;

    // A visitor who browses gets the very pages of a book with a deleted entry, so nothing there
    // tells that something is waiting.
    EXPECT_EQ(BrowsingPages(dir, Carl), BrowsingPages(books.deleted.dir.path(), Carl));
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "3"}}).output,
                "read-hidden-3-of-3-awaits-approval");
    // Record 0 leads to the third and last entry as well, and that way in must say the same about
    // the approval.
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "0"}}).output,
                "read-hidden-3-of-3-awaits-approval");
    // The edit form is refused while the entry waits, though an edit posted directly is accepted
    // and held, as a later test shows.
    EXPECT_PAGE(Post(dir, "UPDATE", {{"RECORD", "3"}}).output, "error-entry-awaits-approval");

    const AdminResult listed = Admin(dir, {"held"});
    EXPECT_EQ(listed.exitCode, 0) << listed.error;
    EXPECT_TRUE(std::regex_search(listed.output, std::regex("^3@[0-9a-f]{8}  held    ")))
        << listed.output;
    EXPECT_NE(listed.output.find("Carl"), std::string::npos);
    EXPECT_EQ(listed.output.find("Ann"), std::string::npos);

    const AdminResult approved = Admin(dir, {"approve", "3"});
    EXPECT_EQ(approved.exitCode, 0) << approved.error;
    // Sixteen characters cover the number, six wide, two blanks and the status padded to eight.
    EXPECT_EQ(approved.output.substr(0, 16), "     3  live    ");
    EXPECT_NE(approved.output.find("1 entry approved\n"), std::string::npos);
    // Approval empties the list but leaves the file in place, so its contents are compared and not
    // its existence.
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), "");
    EXPECT_EQ(Admin(dir, {"held"}).output, "");

    // Now as if it had never been held, to the byte.
    const std::filesystem::path twin = books.twin.dir.path();
    // Equal tables mean that approval changed nothing but the deletion mark: no trace of the hold
    // stays in the record.
    EXPECT_EQ(Table(dir), Table(twin));
    EXPECT_EQ(BrowsingPages(dir, Carl), BrowsingPages(twin, Carl));
    EXPECT_EQ(Post(dir, "READGOTO", {{"RECORD", "3"}}).output,
              Post(twin, "READGOTO", {{"RECORD", "3"}}).output);
    EXPECT_EQ(Post(dir, "UPDATE", {{"RECORD", "3"}}).output,
              Post(twin, "UPDATE", {{"RECORD", "3"}}).output);
}

// The same held entry is read through each format and through each command that reports a status,
// since all of them must tell held apart from deleted although the table marks both the same way.
TEST(HeldEntries, HeldListsInEveryFormat) {
    sample::TwoEntryBook book;
    Sign(book.dir.path(), Carl);
    const std::string marked = MarkedName(book.dir.path());
    const AdminResult csv = Admin(book.dir.path(), {"held", "--format", "csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.error;
    // The last two columns are the mark and the reasons. Here there are no reasons, so the line
    // ends in a comma before its CR LF.
    EXPECT_EQ(csv.output,
              "record,status,date,time,name,address,city,state,country,postal,phone,email,fax,"
              "webpage,comment,mark,reasons\r\n"
              "3,held," +
                  std::string(expected::FakeDate) + "," + std::string(expected::FakeClock) +
                  ",Carl,a,c,s,k,p,t,e,f,w,Buy cheap watches," + marked + ",\r\n");
    const AdminResult json = Admin(book.dir.path(), {"held", "--format", "json"});
    EXPECT_EQ(json.exitCode, 0) << json.error;
    EXPECT_EQ(json.output.substr(0, 36), "[\n  {\"record\": 3, \"status\": \"held\", ");
    // The tail is 41 bytes long when the marked name has its ten characters: 11 before it and 20
    // after. A change to the text around it needs a new count here.
    EXPECT_EQ(json.output.substr(json.output.size() - 41),
              ", \"mark\": \"" + marked + "\", \"reasons\": []}\n]\n");

    // list and export name it held too; --held picks it out.
    const AdminResult list = Admin(book.dir.path(), {"list"});
    EXPECT_NE(list.output.find("\n     3  held    "), std::string::npos) << list.output;
    // held names it by its mark, which list, offering no approval, leaves out.
    EXPECT_EQ(marked + Admin(book.dir.path(), {"list", "--held"}).output.substr(6),
              Admin(book.dir.path(), {"held"}).output);
    // The record carries the deletion mark, yet a held entry does not count as deleted.
    EXPECT_EQ(Admin(book.dir.path(), {"list", "--deleted"}).output, "");
    EXPECT_NE(Admin(book.dir.path(), {"export"}).output.find("\r\n3,held,"), std::string::npos);
    EXPECT_NE(Admin(book.dir.path(), {"show", "3"}).output.find("\nStatus          held\n"),
              std::string::npos);

    const std::string stats = Admin(book.dir.path(), {"stats"}).output;
    EXPECT_NE(stats.find("\ndeleted       0\nhidden        0\nheld          1\n"),
              std::string::npos)
        << stats;

    // Nothing held, nothing to mail.
    sample::TwoEntryBook none;
    // No entries give no text at all, but in JSON an empty array, which a program can still parse.
    EXPECT_EQ(Admin(none.dir.path(), {"held"}).output, "");
    EXPECT_EQ(Admin(none.dir.path(), {"held", "--format", "json"}).output, "[]\n");
}

// Runs the tool's verb on the held entry 3, Carl's, and checks it is
// hidden for good: marked deleted, its password cleared, so its visitor can
// no longer delete it and its page is a deleted record's.
void ExpectHiddenForGoodBy(const std::filesystem::path& dir, const std::string& verb) {
    const AdminResult run = Admin(dir, {verb, "3"});
    EXPECT_EQ(run.exitCode, 0) << verb << ": " << run.error;
    EXPECT_EQ(run.output.substr(0, 16), "     3  hidden  ") << verb;
    // The whole record is compared: the mark is '*', the date and the clock are those of the
    // signing, and the password is blank while the other fields are kept.
    EXPECT_EQ(expected::RecordAt(Table(dir), 3),
              expected::RecordBytes('*', expected::FakeDate, expected::FakeClock,
                                    sample::With(Carl, {{&Entry::password, ""}})))
        << verb;
    // Carl's own password is refused now, because the stored one is gone. The page then speaks of
    // a deleted record and no longer of an approval.
    EXPECT_PAGE(Delete(dir, "3", Carl.password).output, "delete-password-invalid") << verb;
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "3"}}).output,
                "read-hidden-3-of-3-marked-deleted")
        << verb;
}

TEST(HeldEntries, ARejectedEntryStaysHiddenForGood) {
    Books books;
    const std::filesystem::path dir = books.held.dir.path();
    ExpectHiddenForGoodBy(dir, "reject");
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), "");
    // A rejected entry is out of the list, so there is nothing left to approve.
    EXPECT_EQ(Admin(dir, {"approve", "3"}).exitCode, 1);
}

// The signer keeps the right to edit, but neither a deletion, an edit nor a wrong password may
// bring the entry out of hiding. Only the approval in the last part does.
TEST(HeldEntries, TheSignerCanNeitherReinstateNorPublishAHeldEntry) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    const std::string signedTable = Table(dir);

    // The password is judged first: the right one is told that the entry awaits approval, a wrong
    // one only that it is invalid.
    EXPECT_PAGE(Delete(dir, "3", Carl.password).output, "delete-entry-awaits-approval");
    EXPECT_PAGE(Delete(dir, "3", "wrong").output, "delete-password-invalid");
    EXPECT_EQ(Table(dir), signedTable);

    // The edit is stored, and held as the entry was.
    const Entry edited = sample::With(Carl, {{&Entry::comment, "A lovely village"}});
    // This edit comes without the hold setting, so it stays held because the list names the entry.
    // The new comment must be stored all the same.
    EXPECT_PAGE(Modify(dir, "3", edited).output, "read-hidden-3-of-3-awaits-approval");
    EXPECT_EQ(expected::RecordAt(Table(dir), 3),
              expected::RecordBytes('*', expected::FakeDate, expected::FakeClock, edited));
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));
    const std::string editedTable = Table(dir);
    const Entry wrong = sample::With(edited, {{&Entry::password, "wrong"}});
    // Only the status line is compared here; that nothing was stored is checked against the table
    // on the next line.
    EXPECT_EQ(guestbook::StatusLineOf(Modify(dir, "3", wrong).output), "Password Invalid");
    EXPECT_EQ(Table(dir), editedTable);

    // The checks below need a live entry, so the test stops if the approval fails.
    ASSERT_EQ(Admin(dir, {"approve", "3"}).exitCode, 0);
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "3"}}).output, "read-carl-edited-3-of-3");
    // Approved, it is the signer's own again.
    EXPECT_PAGE(Delete(dir, "3", Carl.password).output, "delete-marked-deleted");
}

// One bad number spoils the whole command: entry 3 is held and could be decided, yet together with
// entry 1 or 4 it must stay as it is.
TEST(HeldEntries, OnlyAHeldEntryIsApprovedOrRejectedAndAMistakeChangesNothing) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    const std::string table = Table(dir);
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string error;
    };
    // Exit code 1 is a proper command that is refused, 2 is a command line that makes no sense.
    // Where the error is left empty its text is not compared.
    const Case cases[] = {
        {{"approve", "3", "1"}, 1, "marrowby-admin: entry 1 is not held; nothing was changed\n"},
        {{"reject", "3", "4"},
         1,
         "marrowby-admin: there is no entry 4: the table counts 3; nothing was changed\n"},
        {{"approve"}, 2, ""},
        {{"reject", "x"}, 2, ""},
        {{"held", "3"}, 2, ""},
    };
    for (const Case& c : cases) {
        const AdminResult run = Admin(dir, c.words);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.words[0];
        if (!c.error.empty()) {
            EXPECT_EQ(run.error, c.error);
        }
        // Table and list are checked after every row. As no row may change them, all rows can
        // share one book.
        EXPECT_EQ(Table(dir), table);
        EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));
    }
}

// The status list gives entry 3 ("held", "live", ...).
std::string StatusOfThird(const std::filesystem::path& dir) {
    const std::string list = Admin(dir, {"list"}).output;
    // The six-wide number and two blanks are eight characters, which is where the status begins;
    // it ends at the next blank. "     3  held    " gives "held".
    const std::size_t line = list.find("     3  ");
    if (line == std::string::npos)
        return "missing";
    const std::size_t start = line + 8;
    return list.substr(start, list.find(' ', start) - start);
}

// Every command of the tool on an entry in each state leaves it in one
// state, the held list naming it exactly while it is held, and a table that
// check passes.
TEST(HeldEntries, EachCommandOnEachStateLeavesOneStateAndASoundBook) {
    // Each function takes a book of two entries and brings its third into the named state. The
    // names are the words list prints, so the setup can be checked with StatusOfThird.
    const std::map<std::string, std::function<void(const std::filesystem::path&)>> states = {
        {"live", [](const std::filesystem::path& dir) { Sign(dir, Carl, {}); }},
        {"deleted",
         [](const std::filesystem::path& dir) {
             // Signed live and then deleted by the visitor. The hidden state below differs in that
             // the operator takes the entry out with the tool.
             Sign(dir, Carl, {});
             Delete(dir, "3", Carl.password);
         }},
        {"hidden",
         [](const std::filesystem::path& dir) {
             Sign(dir, Carl, {});
             Admin(dir, {"hide", "3"});
         }},
        {"held", [](const std::filesystem::path& dir) { Sign(dir, Carl); }},
    };
    struct Case {
        std::string state;
        std::string command;
        int exitCode;
        std::string after;
        std::string error;  // checked when not empty
    };
    const std::string notHeld = "marrowby-admin: entry 3 is not held; nothing was changed\n";
    // Four states by four commands, sixteen rows. approve and reject succeed on a held entry
    // alone, while restore is refused on just that one, so that it cannot serve as an approval. A
    // message can come with exit code 0 too, as when the entry is already live.
    const Case cases[] = {
        {"live", "hide", 0, "hidden", ""},
        {"live", "restore", 0, "live", "marrowby-admin: entry 3 is already live\n"},
        {"live", "approve", 1, "live", notHeld},
        {"live", "reject", 1, "live", notHeld},
        {"deleted", "hide", 0, "hidden", ""},
        {"deleted", "restore", 0, "live", ""},
        {"deleted", "approve", 1, "deleted", notHeld},
        {"deleted", "reject", 1, "deleted", notHeld},
        {"hidden", "hide", 0, "hidden", "marrowby-admin: entry 3 is already hidden\n"},
        {"hidden", "restore", 0, "live", ""},
        {"hidden", "approve", 1, "hidden", notHeld},
        {"hidden", "reject", 1, "hidden", notHeld},
        {"held", "hide", 0, "hidden", "marrowby-admin: entry 3 awaited approval: it is rejected\n"},
        {"held", "restore", 1, "held",
         "marrowby-admin: entry 3 awaits approval: approve or reject it\n"},
        {"held", "approve", 0, "live", ""},
        {"held", "reject", 0, "hidden", ""},
    };
    for (const Case& c : cases) {
        // A new book for each row, because a command that succeeds changes the state the next row
        // would start from.
        sample::TwoEntryBook book;
        const std::filesystem::path dir = book.dir.path();
        states.at(c.state)(dir);
        // Stops at once if the setup did not reach the state; the results below would otherwise be
        // put down to the wrong one.
        ASSERT_EQ(StatusOfThird(dir), c.state);
        const std::string before = Table(dir);
        const AdminResult run = Admin(dir, {c.command, "3"});
        const std::string what = c.command + " on " + c.state;
        EXPECT_EQ(run.exitCode, c.exitCode) << what << ": " << run.error;
        if (!c.error.empty()) {
            EXPECT_EQ(run.error, c.error) << what;
        }
        // A refused command prints nothing on its output and leaves the table untouched to the
        // byte.
        if (c.exitCode != 0) {
            EXPECT_EQ(run.output, "") << what;
            EXPECT_EQ(Table(dir), before) << what;
        }
        EXPECT_EQ(StatusOfThird(dir), c.after) << what;
        // A book in which nothing was ever held may have no list file. If there is one, it names
        // entry 3 exactly when the entry ends up held.
        if (std::filesystem::exists(HeldListPath(dir))) {
            EXPECT_EQ(ReadFileBytes(HeldListPath(dir)),
                      c.after == "held" ? HeldLines({3}) : std::string())
                << what;
        }
        const AdminResult check = Admin(dir, {"check"});
        EXPECT_EQ(check.exitCode, 0) << what << ": " << check.output;
        EXPECT_EQ(check.output, "sound: 3 records\n") << what;
    }
}

// Hiding a held entry is rejecting it: its visitor can no longer delete or
// edit it, and neither the pages nor the list treat it as held.
TEST(HeldEntries, AHiddenHeldEntryIsRejectedForGood) {
    Books books;
    const std::filesystem::path dir = books.held.dir.path();
    ExpectHiddenForGoodBy(dir, "hide");

    // Several numbers, one of them held: restore refuses them all.
    Books more;
    const std::filesystem::path other = more.held.dir.path();
    // Entry 2 is hidden and could be restored on its own, so a table left unchanged shows that
    // restore looked at both numbers before it touched either.
    Admin(other, {"hide", "2"});
    const std::string before = Table(other);
    const AdminResult restore = Admin(other, {"restore", "2", "3"});
    EXPECT_EQ(restore.exitCode, 1);
    EXPECT_EQ(restore.error, "marrowby-admin: entry 3 awaits approval: approve or reject it\n");
    EXPECT_EQ(Table(other), before);
    EXPECT_EQ(ReadFileBytes(HeldListPath(other)), HeldLines({3}));
}

// approve and reject N@MARK act only on the version held showed; an edit
// meanwhile changes the mark and the decision is refused. With holding on,
// an edit of a live entry holds it again until it is approved.
TEST(HeldEntries, ApprovalPublishesOnlyTheVersionTheOperatorSaw) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    const std::string shown = MarkedName(dir);
    // MarkedName gives an empty text when it finds nothing, which would make the comparisons below
    // meaningless.
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(MarkedName(dir), shown);  // the same version, the same mark

    const Entry spam = sample::With(Carl, {{&Entry::comment, "Cheap pills at spam.example"}});
    // Posted with the hold setting on, unlike what Modify sends. The entry was held already, so
    // the page stays the same while the mark must change.
    EXPECT_PAGE(Post(dir, "MODIFY", ModifyFields("3", spam), Holding()).output,
                "read-hidden-3-of-3-awaits-approval");
    const std::string edited = MarkedName(dir);
    EXPECT_NE(edited, shown);
    const std::string table = Table(dir);
    for (const char* verb : {"approve", "reject"}) {
        const AdminResult run = Admin(dir, {verb, shown});
        EXPECT_EQ(run.exitCode, 1) << verb;
        // The error quotes the marked name as the operator typed it, so the version meant is
        // clear. Reject is bound to the mark just as approve is, since it would otherwise throw
        // away an edit nobody has looked at.
        EXPECT_EQ(run.error, "marrowby-admin: entry 3 has changed since held showed it as " +
                                 shown + "; nothing was changed: look at it again with held\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(Table(dir), table);
        EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));
    }
    // Seven digits, a letter beyond f and no digits at all: a mark of the wrong form is a mistake
    // in the command line, exit code 2, whereas a well-formed but outdated one gives 1.
    for (const char* word : {"3@12345", "3@1234567g", "3@"}) {
        EXPECT_EQ(Admin(dir, {"approve", word}).exitCode, 2) << word;
    }
    EXPECT_EQ(Table(dir), table);

    // The mark held shows now is the edited version's; any case will do.
    std::string upper = edited;
    // The cast to unsigned char is needed because toupper is undefined for negative values. Digits
    // and the @ pass through unchanged.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const AdminResult approved = Admin(dir, {"approve", upper});
    EXPECT_EQ(approved.exitCode, 0) << approved.error;
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "3"}}).output, "read-carl-spam-3-of-3");

    // Edited once live, it waits for approval again, off every page.
    const Entry later = sample::With(spam, {{&Entry::comment, "Casino bonus"}});
    // Without this a visitor could get a harmless text approved and then replace it. The entry
    // goes back on the list and off the pages.
    EXPECT_PAGE(Post(dir, "MODIFY", ModifyFields("3", later), Holding()).output,
                "read-hidden-3-of-3-awaits-approval");
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));
    for (const std::string& page : BrowsingPages(dir, later))
        EXPECT_EQ(page.find("Casino"), std::string::npos);
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "3"}}).output,
                "read-hidden-3-of-3-awaits-approval");
    EXPECT_EQ(Admin(dir, {"check"}).output, "sound: 3 records\n");
    // A plain number acts on the entry as it stands.
    ASSERT_EQ(Admin(dir, {"approve", "3"}).exitCode, 0);
    EXPECT_PAGE(Post(dir, "READGOTO", {{"RECORD", "3"}}).output, "read-carl-spam-edited-3-of-3");
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), "");
}

// The key of the marks is made on first need beside the table, the table
// owner's alone even when root runs the tool, and stays: the marks held
// shows do not change from one run to the next.
TEST(HeldEntries, TheMarksKeyIsTheTableOwnersAlone) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    const AdminAccount nobody = NobodyAccount();
    // Both files are given to another account, so that the owner of the key made later can be told
    // from whoever runs the test.
    for (const std::filesystem::path& file : {guestbook::TablePath(dir), HeldListPath(dir)})
        ASSERT_EQ(::chown(file.c_str(), nobody.uid, nobody.gid), 0);
    const std::filesystem::path key = dir / "marrowby.KEY.HLD";
    // Signing needs no key; the first run of held, in MarkedName just below, makes it.
    EXPECT_FALSE(std::filesystem::exists(key));
    const std::string shown = MarkedName(dir);
    struct stat status {};
    ASSERT_EQ(::lstat(key.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask covers the setuid, setgid and sticky bits too, so the mode must be exactly read and
    // write for the owner.
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // Handing a file to another account takes root, so the owner can be checked in such a run
    // alone.
    if (::geteuid() == 0) {
        EXPECT_EQ(status.st_uid, nobody.uid);
    }
    EXPECT_EQ(ReadFileBytes(key).substr(0, 16), "Marrowby KEY v1\n");
    // The heading line takes 16 bytes, which leaves 16 for the key itself.
    EXPECT_EQ(ReadFileBytes(key).size(), 32u);
    EXPECT_EQ(MarkedName(dir), shown);
}

// Anything but 1 leaves holding off: the pages, the table and the files
// beside it are those of a book run without the variable.
TEST(HeldEntries, WithTheSettingOffEveryPageAndFileIsAsToday) {
    // Makes one fixed visit to an empty book: Ann becomes record 1, Carl record 2, then Carl's
    // entry is deleted, read, opened for editing and modified. The requests stand in a braced
    // list, whose elements are evaluated from left to right, so their order is certain.
    const auto visit = [](const std::filesystem::path& dir, const ServerVariables& variables) {
        std::vector<std::string> pages{Sign(dir, sample::Ann, variables).output,
                                       Sign(dir, Carl, variables).output,
                                       Delete(dir, "2", Carl.password).output,
                                       Post(dir, "READGOTO", {{"RECORD", "2"}}).output,
                                       Post(dir, "UPDATE", {{"RECORD", "2"}}).output,
                                       Modify(dir, "2", Carl).output};
        for (const std::string& page : BrowsingPages(dir, Carl)) pages.push_back(page);
        return pages;
    };
    ScratchDirectory today;
    const std::vector<std::string> todaysPages = visit(today.path(), {});
    // Nothing but the exact text "1" turns holding on. A blank beside it, a leading zero or a word
    // such as "true" leaves it off.
    for (const char* setting : {"0", "", "yes", " 1", "1 ", "01", "true"}) {
        ScratchDirectory dir;
        EXPECT_EQ(visit(dir.path(), Holding(setting)), todaysPages) << setting;
        EXPECT_EQ(Table(dir.path()), Table(today.path())) << setting;
        // With holding off the list file must not even be created.
        EXPECT_FALSE(std::filesystem::exists(HeldListPath(dir.path()))) << setting;
    }
}

// The directory starts empty, so the eight runs also race to create the table and the list. None
// of them may lose its entry or its line in the list.
TEST(HeldEntries, FirstSignersAtOnceAreAllHeldAndListed) {
    constexpr int Signers = 8;
    ScratchDirectory dir;
    // Sized beforehand, so each thread writes to its own element and the vector does not move
    // while they run.
    std::vector<CgiResult> runs(Signers);
    std::vector<std::thread> signers;
    for (int i = 0; i < Signers; ++i) {
        // The counter is copied into the thread; a reference would see the loop move on.
        signers.emplace_back([&, i] {
            runs[i] = Sign(dir.path(),
                           sample::With(Carl, {{&Entry::name, "Signer " + std::to_string(i)}}));
        });
    }
    for (std::thread& signer : signers) signer.join();
    for (const CgiResult& run : runs) {
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(guestbook::StatusLineOf(run.output), Awaits) << run.output;
    }
    const AdminResult held = Admin(dir.path(), {"held", "--format", "csv"});
    EXPECT_EQ(held.exitCode, 0) << held.error;
    std::set<std::string> names;
    // Which signer gets which number is open, so names and numbers are looked for separately.
    // Together they show eight names and the numbers 1 to 8.
    for (int i = 0; i < Signers; ++i) {
        const std::string name = "Signer " + std::to_string(i);
        EXPECT_NE(held.output.find("," + name + ","), std::string::npos) << name;
        const std::string line = std::to_string(i + 1) + ",held,";
        EXPECT_NE(held.output.find("\r\n" + line), std::string::npos) << line;
    }
    std::string lines = ReadFileBytes(HeldListPath(dir.path()));
    // Eight lines of 11 bytes, 88 in all: a doubled or broken line would change the size.
    EXPECT_EQ(lines.size(), Signers * 11u);
    EXPECT_EQ(Admin(dir.path(), {"check"}).exitCode, 0);
}

// The operator approves the first entries while visitors go on signing:
// every approved entry is live, every new one held and listed, and the
// list names nothing else.
TEST(HeldEntries, ApprovingWhileVisitorsSignLosesNothing) {
    constexpr int Waiting = 6;
    constexpr int Arriving = 12;
    ScratchDirectory dir;
    // Signed one after the other, so these are certain to be records 1 to 6, the numbers approved
    // below. The later visitors share 7 to 18 among them.
    for (int i = 0; i < Waiting; ++i) ASSERT_EQ(Sign(dir.path(), Carl).exitCode, 0);
    std::vector<CgiResult> runs(Arriving);
    std::vector<std::thread> visitors;
    for (int i = 0; i < Arriving; ++i) {
        visitors.emplace_back([&, i] {
            runs[i] =
                Sign(dir.path(), sample::With(Carl, {{&Entry::name, "Late " + std::to_string(i)}}));
        });
    }
    // Runs while the visitors' threads are signing, so taking six lines out of the list meets
    // others being added.
    const AdminResult approved = Admin(dir.path(), {"approve", "1", "2", "3", "4", "5", "6"});
    // Joined before any check, because the results are not complete until then and a thread must
    // not be destroyed while it is still joinable.
    for (std::thread& visitor : visitors) visitor.join();
    EXPECT_EQ(approved.exitCode, 0) << approved.error;
    for (const CgiResult& run : runs) EXPECT_EQ(guestbook::StatusLineOf(run.output), Awaits);

    const std::string table = Table(dir.path());
    for (std::uint32_t n = 1; n <= Waiting + Arriving; ++n) {
        // The first byte of a record is its deletion mark: a blank for the six approved entries,
        // '*' for the held ones.
        EXPECT_EQ(expected::RecordAt(table, n)[0], n <= Waiting ? ' ' : '*') << n;
    }
    std::vector<std::string> listed;
    const std::string lines = ReadFileBytes(HeldListPath(dir.path()));
    // Steps from line to line by 11 bytes and keeps the ten digits without the line feed.
    for (std::size_t at = 0; at + 11 <= lines.size(); at += 11)
        listed.push_back(lines.substr(at, 10));
    // The order of the lines depends on which visitor came first. With leading zeros the sorted
    // texts are in the order of the numbers, "0000000009" before "0000000010".
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> arrived;
    for (int n = Waiting + 1; n <= Waiting + Arriving; ++n) {
        std::string digits = std::to_string(n);
        arrived.push_back(std::string(10 - digits.size(), '0') + digits);
    }
    // Equality covers three things at once: no new entry is missing, none is named twice, and no
    // approved one is left behind.
    EXPECT_EQ(listed, arrived);
    EXPECT_EQ(Admin(dir.path(), {"check"}).exitCode, 0);
}

TEST(HeldEntries, ApproveWaitsForTheRecordsLockAndTheListsWithinTheBound) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    {
        // Locks one byte at the start of record 3, as another program busy with that record would.
        HeldLock record(guestbook::TablePath(dir), expected::RecordOffset(3), 1);
        ASSERT_TRUE(record.held());
        AdminResult run;
        std::thread moderator([&] { run = Admin(dir, {"approve", "3"}); });
        // Time for the tool to start and run into the lock. It has to stay shorter than the time
        // the tool is willing to wait, or the approval would give up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        record.Release();
        moderator.join();
        EXPECT_EQ(run.exitCode, 0) << run.error;
        EXPECT_EQ(expected::RecordAt(Table(dir), 3)[0], ' ');
    }
    // The second signing becomes record 4, since entry 3 keeps its place after the approval.
    Sign(dir, Carl);
    const std::string table = Table(dir);
    // Held to the end of the test, so this time the approval cannot get through and must give up
    // by itself.
    HeldLock list(HeldListPath(dir), 0, 1);
    ASSERT_TRUE(list.held());
    const auto start = std::chrono::steady_clock::now();
    const AdminResult run = Admin(dir, {"approve", "4"});
    // At least the full wait must have passed: an immediate refusal would fail here. The clock was
    // started before the tool, so its start-up is counted too.
    EXPECT_GE(std::chrono::steady_clock::now() - start, StoreLockWait);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.error.find("marrowby.HLD\": File Record Lock Error Has Occured"),
              std::string::npos)
        << run.error;
    // Entry 4 must still be marked and still be listed. An entry made live while the list went on
    // naming it would leave the two at odds.
    EXPECT_EQ(Table(dir), table);
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({4}));
}

TEST(HeldEntries, ASigningWaitsForTheListsLockAndRefusesALinkInItsPlace) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    // An empty list made in advance, so that there is a file to lock before the first entry is
    // held.
    WriteFileBytes(HeldListPath(dir), "");
    {
        HeldLock lock(HeldListPath(dir), 0, 1);
        ASSERT_TRUE(lock.held());
        // The release needs its own thread, because Sign below does not return until its run has
        // ended, and that run is waiting for the lock.
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            lock.Release();
        });
        EXPECT_EQ(guestbook::StatusLineOf(Sign(dir, Carl).output), Awaits);
        // Joined inside the block, as the thread uses the lock that goes out of scope here.
        release.join();
    }
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));

    // A link planted in the list's place: neither followed nor written,
    // and nothing is signed that could not be held.
    const std::filesystem::path elsewhere = dir / "elsewhere";
    WriteFileBytes(elsewhere, "");
    // The old list has to go first: a link cannot be made under a name that is taken.
    std::filesystem::remove(HeldListPath(dir));
    std::filesystem::create_symlink(elsewhere, HeldListPath(dir));
    const std::string table = Table(dir);
    // The signing is refused as a whole. Storing the entry without a line in the list would leave
    // it looking like a deleted one that nobody is asked to approve.
    EXPECT_PAGE(Sign(dir, Carl).output, "error-cant-append-file");
    EXPECT_EQ(Table(dir), table);
    EXPECT_EQ(ReadFileBytes(elsewhere), "");
}

// Every run and every command of the tool that meets a held list it cannot
// read logs it once, whether it refuses with it or goes on without it.
TEST(HeldEntries, AHeldListThatCannotBeReadIsLoggedOnceWhereverItIsMet) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    const std::filesystem::path elsewhere = dir / "elsewhere";
    WriteFileBytes(elsewhere, "");
    std::filesystem::remove(HeldListPath(dir));
    std::filesystem::create_symlink(elsewhere, HeldListPath(dir));
    // The count below must start from nothing, so whatever the setup logged is taken away.
    std::filesystem::remove(guestbook::ErrorLogPath(dir));
    const std::string table = Table(dir);

    // The hidden entry's page goes on without knowing it is held.
    EXPECT_EQ(guestbook::StatusLineOf(Post(dir, "READGOTO", {{"RECORD", "3"}}).output),
              "Page Record Marked Deleted");
    // Deleting and editing refuse, since without the list they cannot tell whether the entry is
    // held, and the change might publish it.
    EXPECT_EQ(guestbook::StatusLineOf(Delete(dir, "3", Carl.password).output), "Can't Append File");
    EXPECT_EQ(guestbook::StatusLineOf(Modify(dir, "3", Carl).output), "Can't Append File");
    EXPECT_EQ(Admin(dir, {"approve", "3"}).exitCode, 1);
    EXPECT_EQ(Table(dir), table);

    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir)));
    EXPECT_TRUE(log.whole);
    // One entry for each of the four attempts above: the read, the deletion, the edit and the
    // approval.
    EXPECT_EQ(log.entries.size(), 4u);
    for (const guestbook::ErrorLogEntry& entry : log.entries) {
        EXPECT_EQ(entry.path, HeldListPath(dir).string());
        EXPECT_TRUE(entry.message.starts_with("Can't Append File (open")) << entry.message;
    }
}

TEST(HeldEntries, CheckReportsWhatTheListShouldNotNameAndRepairMendsIt) {
    sample::TwoEntryBook book;
    const std::filesystem::path dir = book.dir.path();
    Sign(dir, Carl);
    // One good line, 3, among four bad ones. The lines are 11, 11, 11, 5 and 11 bytes long, which
    // puts the third at byte 22, the junk at 33 and the last at 38, the offsets check must report.
    WriteFileBytes(HeldListPath(dir), HeldLines({1, 3, 9}) + "junk\n" + HeldLines({3}));
    const AdminResult check = Admin(dir, {"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.output,
              "problem at byte 0 (held list, line 1): names entry 1, which is live\n"
              "problem at byte 22 (held list, line 3): names entry 9, which the table does not "
              "hold\n"
              "problem at byte 33 (held list, line 4): holds no record number\n"
              "problem at byte 38 (held list, line 5): names entry 3 again\n"
              "4 problems; repair mends them\n");

    const std::string damaged = ReadFileBytes(HeldListPath(dir));
    const std::filesystem::path copy = dir / "copy.DBF";
    // The copy of the list goes where backup puts it; a file there already
    // stops the repair before anything changes.
    WriteFileBytes(dir / "copy.HLD", "mine\n");
    // The name of the list's copy follows from the table's copy: copy.DBF leads to copy.HLD.
    const AdminResult refused = Admin(dir, {"repair", "--backup", copy.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.error.find("copy.HLD\" already exists"), std::string::npos) << refused.error;
    // The table's copy must not be left behind either, so a refused repair can simply be run again
    // with the same name.
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), damaged);
    std::filesystem::remove(dir / "copy.HLD");

    const AdminResult repair = Admin(dir, {"repair", "--backup", copy.string()});
    EXPECT_EQ(repair.exitCode, 0) << repair.error;
    // The lines keep the numbers check gave them, though earlier ones have been taken out by then,
    // so both reports can be laid side by side.
    EXPECT_EQ(repair.output,
              "copied the table to " + copy.string() +
                  "\n"
                  "copied the held list to " +
                  (dir / "copy.HLD").string() +
                  "\n"
                  "took line 1 out of the held list: names entry 1, which is live\n"
                  "took line 3 out of the held list: names entry 9, which the table does not "
                  "hold\n"
                  "took line 4 out of the held list: holds no record number\n"
                  "took line 5 out of the held list: names entry 3 again\n"
                  "the table is sound\n");
    // The copy holds the list as it was before the repair, junk included, so that what was taken
    // out can still be looked up.
    EXPECT_EQ(ReadFileBytes(dir / "copy.HLD"), damaged);
    // Of the two lines naming entry 3 the first stays and the repeat goes, so the entry is still
    // held.
    EXPECT_EQ(ReadFileBytes(HeldListPath(dir)), HeldLines({3}));
    EXPECT_EQ(Admin(dir, {"check"}).output, "sound: 3 records\n");

    // Nothing left to mend, and it says so.
    const AdminResult again = Admin(dir, {"repair", "--backup", (dir / "again.DBF").string()});
    EXPECT_EQ(again.output, "copied the table to " + (dir / "again.DBF").string() +
                                "\nnothing to mend\nthe table is sound\n");
    // The table is copied whatever is found, but the list gets no copy when nothing in it needs
    // mending.
    EXPECT_FALSE(std::filesystem::exists(dir / "again.HLD"));
}

}  // namespace
