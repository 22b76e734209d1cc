// The journal of the operator's changes and their undo, through
// marrowby-admin on a table the real guestbook signed: every kind of change
// undone puts the table (and the held list) back as it was, a hidden entry
// with its password, so that its visitor can delete it again; an undo is
// refused once anything changed the entry since; the journal names who made
// each change and never shows the passwords it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using guestbook::Entry;
using guestbook::FormFields;
using guestbook::ServerVariables;

const Entry Carl = sample::With(
    sample::Plain,
    {{&Entry::name, "Carl"}, {&Entry::comment, "Buy cheap watches"}, {&Entry::password, "carlpw"}});

// Ann as page 1, Bob as page 2, both shown; Carl as page 3, held.
struct JournalBook : sample::TwoEntryBook {
    JournalBook() {
        guestbook::SendFunction(dir.path(), "POST", "NEW", guestbook::EntryFields(Carl),
                                ServerVariables{{"MARROWBY_HOLD_NEW", "1"}});
    }
    std::filesystem::path tablePath() const { return guestbook::TablePath(dir.path()); }
    AdminResult admin(std::vector<std::string> words) const {
        words.insert(words.begin(), tablePath().string());
        return RunAdmin(words);
    }
    std::string heldList() const { return admin({"held"}).output; }
    std::string blockList() const { return admin({"block", "list"}).output; }
};

CgiResult Delete(const std::filesystem::path& dir, const std::string& page,
                 const std::string& password) {
    return guestbook::PostFunction(dir, "DELETE", {{"PAGE", page}, {"PASSWORD", password}});
}

struct UndoCase {
    const char* name;
    std::vector<std::vector<std::string>> changes;  // the last is undone
};

class UndoTest : public testing::TestWithParam<UndoCase> {};

TEST_P(UndoTest, PutsTheTableAndTheHeldListBackAsTheChangeFoundThem) {
    const JournalBook book;
    const std::vector<std::vector<std::string>>& changes = GetParam().changes;
    for (std::size_t i = 0; i + 1 < changes.size(); ++i)
        ASSERT_EQ(book.admin(changes[i]).exitCode, 0) << book.admin(changes[i]).error;
    const std::string table = ReadFileBytes(book.tablePath());
    const std::string held = book.heldList();
    const std::string blocked = book.blockList();

    const AdminResult change = book.admin(changes.back());
    ASSERT_EQ(change.exitCode, 0) << change.error;
    const AdminResult undo = book.admin({"undo"});
    ASSERT_EQ(undo.exitCode, 0) << undo.error;
    EXPECT_NE(undo.output.find("undid line"), std::string::npos) << undo.output;

    EXPECT_EQ(ReadFileBytes(book.tablePath()), table);
    EXPECT_EQ(book.heldList(), held);
    EXPECT_EQ(book.blockList(), blocked);
    EXPECT_EQ(book.admin({"check"}).exitCode, 0) << book.admin({"check"}).output;
    // An undo is journalled, and is not undone itself.
    const AdminResult again = book.admin({"undo", std::to_string(changes.size() + 1)});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.error.find("is an undo itself"), std::string::npos) << again.error;
}

INSTANTIATE_TEST_SUITE_P(
    EachKindOfChange, UndoTest,
    testing::Values(UndoCase{"HideOfALiveEntry", {{"hide", "2"}}},
                    UndoCase{"HideOfAHeldEntry", {{"hide", "3"}}},
                    UndoCase{"RestoreOfAHiddenEntry", {{"hide", "2"}, {"restore", "2"}}},
                    UndoCase{"Approve", {{"approve", "3"}}}, UndoCase{"Reject", {{"reject", "3"}}},
                    UndoCase{"BlockAdd", {{"block", "add", "cheap watches"}}},
                    UndoCase{
                        "BlockRemove",
                        {{"block", "add", "cheap watches"}, {"block", "remove", "cheap watches"}}}),
    [](const testing::TestParamInfo<UndoCase>& param) { return param.param.name; });

TEST(Undo, OfAHideGivesTheVisitorTheirPasswordBack) {
    const JournalBook book;
    ASSERT_EQ(book.admin({"hide", "2"}).exitCode, 0);
    // Hidden, no password of Bob's deletes it.
    const std::string hidden = ReadFileBytes(book.tablePath());
    Delete(book.dir.path(), "2", sample::Bob.password);
    ASSERT_EQ(ReadFileBytes(book.tablePath()), hidden);
    const AdminResult undo = book.admin({"undo", "1"});
    ASSERT_EQ(undo.exitCode, 0) << undo.error;
    EXPECT_NE(undo.output.find("entry 2 is live again, with its password"), std::string::npos)
        << undo.output;
    // Bob deletes his own entry with his own password.
    const CgiResult deleted = Delete(book.dir.path(), "2", sample::Bob.password);
    EXPECT_EQ(deleted.output.find("Password Invalid"), std::string::npos) << deleted.output;
    EXPECT_NE(book.admin({"show", "2"}).output.find("deleted"), std::string::npos);
}

TEST(Undo, IsRefusedOnceTheEntryChangedSinceAndChangesNothing) {
    const JournalBook book;
    ASSERT_EQ(book.admin({"approve", "3"}).exitCode, 0);
    // Carl edits his entry, now live.
    FormFields fields{{"RECORD", "3"}};
    for (const auto& field :
         guestbook::EntryFields(sample::With(Carl, {{&Entry::comment, "Watches, not cheap"}})))
        fields.push_back(field);
    guestbook::PostFunction(book.dir.path(), "MODIFY", fields);
    const std::string table = ReadFileBytes(book.tablePath());

    const AdminResult undo = book.admin({"undo"});
    EXPECT_EQ(undo.exitCode, 1);
    EXPECT_NE(undo.error.find("entry 3 has changed since line 1; nothing was changed"),
              std::string::npos)
        << undo.error;
    EXPECT_EQ(ReadFileBytes(book.tablePath()), table);
    // So is a line undone already, and one the journal does not have.
    ASSERT_EQ(book.admin({"block", "add", "watches"}).exitCode, 0);
    ASSERT_EQ(book.admin({"undo", "2"}).exitCode, 0);
    const AdminResult twice = book.admin({"undo", "2"});
    EXPECT_EQ(twice.exitCode, 1);
    EXPECT_NE(twice.error.find("line 2 was undone already, by line 3"), std::string::npos)
        << twice.error;
    EXPECT_EQ(book.admin({"undo", "9"}).exitCode, 1);
}

TEST(Journal, NamesWhoChangedWhatAndKeepsThePasswordsToItself) {
    const JournalBook book;
    ASSERT_EQ(book.admin({"hide", "2"}).exitCode, 0);
    ASSERT_EQ(book.admin({"block", "add", "Cheap watches"}).exitCode, 0);
    ASSERT_EQ(book.admin({"undo", "1"}).exitCode, 0);

    const AdminResult text = book.admin({"journal"});
    ASSERT_EQ(text.exitCode, 0) << text.error;
    const std::vector<std::string> lines = {"1  ", "root (tool)  hide entry 2  [undone by line 3]",
                                            "root (tool)  block-add \"Cheap watches\"",
                                            "root (tool)  undo of line 1"};
    for (const std::string& line : lines)
        EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
    const AdminResult csv = book.admin({"journal", "--format", "csv"});
    EXPECT_EQ(csv.output.substr(0, csv.output.find('\n')),
              "line,time,who,via,action,subject,undone_by\r");
    const AdminResult json = book.admin({"journal", "--format", "json"});
    EXPECT_NE(json.output.find("\"action\":\"hide\",\"subject\":\"2\",\"undone_by\":3}"),
              std::string::npos)
        << json.output;
    for (const AdminResult* shown : {&text, &csv, &json})
        EXPECT_EQ(shown->output.find(sample::Bob.password), std::string::npos) << shown->output;

    // The file keeps it, for the table's owner alone.
    const std::filesystem::path journal = book.dir.path() / "marrowby.JNL";
    EXPECT_NE(ReadFileBytes(journal).find(sample::Bob.password), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(journal.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

}  // namespace
