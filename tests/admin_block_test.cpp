// The block list beside the table: written by marrowby-admin, read by the
// guestbook's NEW and MODIFY. While it lists a text, an entry holding it
// gets the entry form back with "Entry Refused" and the table is left as it
// was; without a list, or with one that lists nothing, the pages are
// today's to the byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_entry_pages.h"
#include "tests/support/expected_frame.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"

namespace {

using expected::EntryMode;
using guestbook::Entry;
using guestbook::FormFields;
using sample::Ann;
using sample::Bob;

std::filesystem::path BlockListPath(const std::filesystem::path& dir) {
    return dir / "marrowby.BLK";
}

AdminResult Block(const std::filesystem::path& dir, std::vector<std::string> words) {
    words.insert(words.begin(), {guestbook::TablePath(dir).string(), "block"});
    return RunAdmin(words);
}

CgiResult Modify(const std::filesystem::path& dir, const std::string& record, const Entry& entry) {
    FormFields fields{{"RECORD", record}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return guestbook::PostFunction(dir, "MODIFY", fields);
}

Entry EditedAnn() {
    Entry edited = Ann;
    edited.comment = "Lovely village, lovely pub.";
    return edited;
}

// Ann signs, Bob signs, Ann edits her entry: the pages and the table.
struct Signings {
    std::vector<std::string> pages;
    std::string table;
};

Signings SignAndEdit(const std::filesystem::path& dir) {
    Signings done;
    done.pages.push_back(guestbook::SignBook(dir, Ann).output);
    done.pages.push_back(guestbook::SignBook(dir, Bob).output);
    done.pages.push_back(Modify(dir, "1", EditedAnn()).output);
    done.table = ReadFileBytes(guestbook::TablePath(dir));
    return done;
}

TEST(BlockList, WithoutTextsNewAndModifyAreAsToday) {
    ScratchDirectory withoutList;
    const Signings today = SignAndEdit(withoutList.path());
    EXPECT_EQ(today.pages[0], expected::RecordPage("Ready", expected::PaddedEntry(Ann), 1, 1));
    EXPECT_EQ(today.pages[1], expected::RecordPage("Ready", expected::PaddedEntry(Bob), 2, 2));
    EXPECT_EQ(today.pages[2],
              expected::RecordPage("Ready", expected::PaddedEntry(EditedAnn()), 1, 2));

    const std::pair<const char*, std::string> lists[] = {
        {"an empty list", ""},
        {"blank lines", "\n   \n\r\n"},
        {"texts nobody wrote", "casino\nZZZ\n"},
    };
    for (const auto& [what, bytes] : lists) {
        ScratchDirectory dir;
        WriteFileBytes(BlockListPath(dir.path()), bytes);
        const Signings run = SignAndEdit(dir.path());
        EXPECT_EQ(run.pages, today.pages) << what;
        EXPECT_EQ(run.table, today.table) << what;
    }
}

TEST(BlockList, AListedTextInAnyTypedFieldRefusesTheNewEntry) {
    struct Case {
        const char* what;
        std::string Entry::*field;
        const char* value;
    };
    const Case cases[] = {
        {"name", &Entry::name, "CASINO Bob"},
        {"address", &Entry::address, "1 Casino Road"},
        {"city", &Entry::city, "casino"},
        {"state", &Entry::state, "xcasinox"},
        {"country", &Entry::country, "Casino"},
        {"postal", &Entry::postal, "casino"},
        {"phone", &Entry::phone, "casino"},
        {"email", &Entry::email, "me@casino.example"},
        {"fax", &Entry::fax, "casino"},
        {"webpage", &Entry::webPage, "http://casino.example"},
        {"comment", &Entry::comment, "Visit my CaSiNo now"},
        {"second text", &Entry::comment, "cheap pills here"},
    };
    for (const Case& c : cases) {
        sample::TwoEntryBook book;
        ASSERT_EQ(Block(book.dir.path(), {"add", "casino", "Cheap Pills  "}).exitCode, 0);
        Entry spam = Bob;
        spam.*c.field = c.value;
        const CgiResult run = guestbook::SignBook(book.dir.path(), spam);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, expected::EntryFormPage(EntryMode::New, "Entry Refused",
                                                      expected::PaddedEntry(spam)))
            << c.what;
        EXPECT_EQ(book.current(), book.table) << c.what;
    }
}

TEST(BlockList, APasswordHoldingAListedTextIsNoReasonToRefuse) {
    sample::TwoEntryBook book;
    ASSERT_EQ(Block(book.dir.path(), {"add", "pw"}).exitCode, 0);
    Entry entry = Ann;
    entry.password = "mypw";
    const CgiResult run = guestbook::SignBook(book.dir.path(), entry);
    EXPECT_EQ(run.output, expected::RecordPage("Ready", expected::PaddedEntry(entry), 3, 3));
}

TEST(BlockList, AListedTextRefusesTheEditAndKeepsTheEntry) {
    sample::TwoEntryBook book;
    ASSERT_EQ(Block(book.dir.path(), {"add", "casino"}).exitCode, 0);
    Entry edited = Ann;
    edited.webPage = "http://CASINO.example";
    const CgiResult run = Modify(book.dir.path(), "1", edited);
    EXPECT_EQ(run.output, expected::EntryFormPage(EntryMode::Modify, "Entry Refused",
                                                  expected::PaddedEntry(edited), 1));
    EXPECT_EQ(book.current(), book.table);

    // Once the text is removed, the same edit goes through.
    ASSERT_EQ(Block(book.dir.path(), {"remove", "CASINO"}).exitCode, 0);
    EXPECT_EQ(Modify(book.dir.path(), "1", edited).output,
              expected::RecordPage("Ready", expected::PaddedEntry(edited), 1, 2));
}

TEST(BlockList, TheToolKeepsTheFileOneTextALinePrivateToItsOwner) {
    sample::TwoEntryBook book;
    const std::filesystem::path list = BlockListPath(book.dir.path());
    AdminResult run = Block(book.dir.path(), {"add", "casino", "cheap pills", "--", "-x-"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(ReadFileBytes(list), "casino\ncheap pills\n-x-\n");
    struct stat status {};
    ASSERT_EQ(::stat(list.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    run = Block(book.dir.path(), {"add", "CASINO", "poker"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.error, "marrowby-admin: \"CASINO\" is already listed\n");
    EXPECT_EQ(ReadFileBytes(list), "casino\ncheap pills\n-x-\npoker\n");

    run = Block(book.dir.path(), {"list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "casino\ncheap pills\n-x-\npoker\n");

    // A text not listed: nothing is removed, not even the ones listed.
    run = Block(book.dir.path(), {"remove", "poker", "dice"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.error, "marrowby-admin: \"dice\" is not listed; nothing was changed\n");
    EXPECT_EQ(ReadFileBytes(list), "casino\ncheap pills\n-x-\npoker\n");

    run = Block(book.dir.path(), {"remove", "Poker", "casino"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(list), "cheap pills\n-x-\n");
    EXPECT_FALSE(std::filesystem::exists(list.string() + ".new"));
}

TEST(BlockList, ALinkInThePlaceOfTheListIsNeitherWrittenNorRead) {
    sample::TwoEntryBook book;
    const std::filesystem::path list = BlockListPath(book.dir.path());
    const std::filesystem::path elsewhere = book.dir.path() / "elsewhere";
    WriteFileBytes(elsewhere, "casino\n");
    std::filesystem::create_symlink(elsewhere, list);

    const AdminResult run = Block(book.dir.path(), {"add", "poker"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.error.find("is not a regular file"), std::string::npos) << run.error;
    EXPECT_EQ(ReadFileBytes(elsewhere), "casino\n");
    EXPECT_TRUE(std::filesystem::is_symlink(list));

    // The guestbook does not follow it either: nothing is blocked.
    Entry entry = Ann;
    entry.comment = "casino";
    EXPECT_EQ(guestbook::SignBook(book.dir.path(), entry).output,
              expected::RecordPage("Ready", expected::PaddedEntry(entry), 3, 3));
}

TEST(BlockList, RootMakesTheListForTheTablesOwner) {
    sample::TwoEntryBook book;
    const AdminAccount nobody = NobodyAccount();
    const std::filesystem::path table = guestbook::TablePath(book.dir.path());
    ASSERT_EQ(::chown(table.c_str(), nobody.uid, nobody.gid), 0);
    ASSERT_EQ(Block(book.dir.path(), {"add", "casino"}).exitCode, 0);
    struct stat status {};
    ASSERT_EQ(::stat(BlockListPath(book.dir.path()).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody.uid);
    EXPECT_EQ(status.st_gid, nobody.gid);
}

TEST(BlockList, UsageErrorsChangeNothing) {
    sample::TwoEntryBook book;
    ASSERT_EQ(Block(book.dir.path(), {"add", "casino"}).exitCode, 0);
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"add"},
        {"remove"},
        {"add", "   "},
        {"add", "two\nlines"},
        {"list", "casino"},
        {"drop", "casino"},
        {"add", "--force", "x"},
    };
    for (const std::vector<std::string>& words : cases) {
        const AdminResult run = Block(book.dir.path(), words);
        EXPECT_EQ(run.exitCode, 2) << (words.empty() ? "" : words[0]);
        EXPECT_EQ(run.error.find("marrowby-admin: block: "), 0u) << run.error;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(ReadFileBytes(BlockListPath(book.dir.path())), "casino\n");
    }
}

}  // namespace
