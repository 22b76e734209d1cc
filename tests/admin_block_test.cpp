// The block list beside the table: written by marrowby-admin, read by the
// guestbook's NEW and MODIFY. While it lists a text, an entry holding it
// gets the entry form back with "Entry Refused" and the table is left as it
// was; without a list, or with one that lists nothing, the pages are
// today's to the byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_locks.h"
#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/killed_process.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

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

// The same request to a book with the block list as the test left it and
// to its twin without one: the same page and the same table.
void ExpectAnswerAsWithoutList(
    const sample::TwoEntryBook& listed,
    const std::function<CgiResult(const std::filesystem::path&)>& request) {
    const sample::TwoEntryBook plain;
    ASSERT_EQ(listed.table, plain.table);
    const CgiResult withList = request(listed.dir.path());
    const CgiResult withoutList = request(plain.dir.path());
    EXPECT_EQ(guestbook::StatusLineOf(withList.output), "Ready");
    EXPECT_EQ(withList.output, withoutList.output);
    EXPECT_EQ(listed.current(), plain.current());
}

// Without a block list the pages are the ones the signing and editing
// tests hold to their expected pages; with a list that lists nothing they are
// the same to the byte.
TEST(BlockList, WithoutTextsNewAndModifyAreAsToday) {
    ScratchDirectory withoutList;
    const Signings today = SignAndEdit(withoutList.path());
    ASSERT_EQ(today.pages.size(), 3u);
    for (const std::string& page : today.pages) EXPECT_EQ(guestbook::StatusLineOf(page), "Ready");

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
        const char* page;
    };
    const Case cases[] = {
        {"name", &Entry::name, "CASINO Bob", "new-entry-refused-bob-casino-name"},
        {"address", &Entry::address, "1 Casino Road", "new-entry-refused-bob-casino-address"},
        {"city", &Entry::city, "casino", "new-entry-refused-bob-casino-city"},
        {"state", &Entry::state, "xcasinox", "new-entry-refused-bob-casino-state"},
        {"country", &Entry::country, "Casino", "new-entry-refused-bob-casino-country"},
        {"postal", &Entry::postal, "casino", "new-entry-refused-bob-casino-postal"},
        {"phone", &Entry::phone, "casino", "new-entry-refused-bob-casino-phone"},
        {"email", &Entry::email, "me@casino.example", "new-entry-refused-bob-casino-email"},
        {"fax", &Entry::fax, "casino", "new-entry-refused-bob-casino-fax"},
        {"webpage", &Entry::webPage, "http://casino.example",
         "new-entry-refused-bob-casino-webpage"},
        {"comment", &Entry::comment, "Visit my CaSiNo now", "new-entry-refused-bob-casino-comment"},
        {"second text", &Entry::comment, "cheap pills here",
         "new-entry-refused-bob-casino-second-text"},
    };
    for (const Case& c : cases) {
        sample::TwoEntryBook book;
        ASSERT_EQ(Block(book.dir.path(), {"add", "casino", "Cheap Pills  "}).exitCode, 0);
        Entry spam = Bob;
        spam.*c.field = c.value;
        const CgiResult run = guestbook::SignBook(book.dir.path(), spam);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, c.page) << c.what;
        EXPECT_EQ(book.current(), book.table) << c.what;
    }
}

TEST(BlockList, APasswordHoldingAListedTextIsNoReasonToRefuse) {
    sample::TwoEntryBook book;
    ASSERT_EQ(Block(book.dir.path(), {"add", "pw"}).exitCode, 0);
    Entry entry = Ann;
    entry.password = "mypw";
    ExpectAnswerAsWithoutList(book,
                              [&](const auto& dir) { return guestbook::SignBook(dir, entry); });
}

TEST(BlockList, AListedTextRefusesTheEditAndKeepsTheEntry) {
    sample::TwoEntryBook book;
    ASSERT_EQ(Block(book.dir.path(), {"add", "casino"}).exitCode, 0);
    Entry edited = Ann;
    edited.webPage = "http://CASINO.example";
    const CgiResult run = Modify(book.dir.path(), "1", edited);
    EXPECT_PAGE(run.output, "update-entry-refused-ann-casino-webpage-1");
    EXPECT_EQ(book.current(), book.table);

    // Once the text is removed, the same edit goes through.
    ASSERT_EQ(Block(book.dir.path(), {"remove", "CASINO"}).exitCode, 0);
    ExpectAnswerAsWithoutList(book, [&](const auto& dir) { return Modify(dir, "1", edited); });
}

TEST(BlockList, TheToolKeepsTheFileOneTextALinePrivateToItsOwner) {
    sample::TwoEntryBook book;
    const std::filesystem::path list = BlockListPath(book.dir.path());
    AdminResult run = Block(book.dir.path(), {"add", "casino", "cheap pills", "--", "-x-"});
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(ReadFileBytes(list), "casino\ncheap pills\n-x-\n");
    EXPECT_EQ(run.output,
              "added \"casino\"\nadded \"cheap pills\"\nadded \"-x-\"\n"
              "3 texts added; the block list \"" +
                  list.string() + "\" holds 3\n");
    struct stat status {};
    ASSERT_EQ(::stat(list.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    run = Block(book.dir.path(), {"add", "CASINO", "poker"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.error, "marrowby-admin: \"CASINO\" is already listed\n");
    EXPECT_EQ(run.output,
              "added \"poker\"\n1 text added; the block list \"" + list.string() + "\" holds 4\n");
    EXPECT_EQ(ReadFileBytes(list), "casino\ncheap pills\n-x-\npoker\n");

    run = Block(book.dir.path(), {"list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "casino\ncheap pills\n-x-\npoker\n");

    // A text not listed: nothing is removed, not even the ones listed.
    run = Block(book.dir.path(), {"remove", "poker", "dice"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.error, "marrowby-admin: \"dice\" is not listed; nothing was changed\n");
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(ReadFileBytes(list), "casino\ncheap pills\n-x-\npoker\n");

    run = Block(book.dir.path(), {"remove", "Poker", "casino"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output,
              "removed \"casino\"\nremoved \"poker\"\n2 texts removed; the block list \"" +
                  list.string() + "\" holds 2\n");
    EXPECT_EQ(ReadFileBytes(list), "cheap pills\n-x-\n");
    EXPECT_FALSE(std::filesystem::exists(list.string() + ".new"));
}

TEST(BlockList, TextsAddedAtTheSameMomentAreAllKept) {
    sample::TwoEntryBook book;
    constexpr int Operators = 12;
    std::vector<std::thread> operators;
    std::vector<int> exitCodes(Operators, -1);
    for (int i = 0; i < Operators; ++i) {
        operators.emplace_back([&, i] {
            exitCodes[i] = Block(book.dir.path(), {"add", "spam" + std::to_string(i)}).exitCode;
        });
    }
    for (std::thread& thread : operators) thread.join();
    EXPECT_EQ(exitCodes, std::vector<int>(Operators, 0));

    std::vector<std::string> listed;
    std::istringstream lines(ReadFileBytes(BlockListPath(book.dir.path())));
    for (std::string line; std::getline(lines, line);) listed.push_back(line);
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> added;
    for (int i = 0; i < Operators; ++i) added.push_back("spam" + std::to_string(i));
    std::sort(added.begin(), added.end());
    EXPECT_EQ(listed, added);
}

// A change killed at any step, with SIGKILL at each of its system calls in
// turn, leaves the list as it was or as changed, and the next change goes
// through: its lock ends with it, and a temporary it left is replaced.
TEST(BlockList, AChangeKilledAtAnyStepLeavesTheNextOneWorking) {
    static const std::string table = guestbook::BuildTable({Ann});
    int call = 1;
    for (bool killed = true; killed && call < 5000; ++call) {
        ScratchDirectory dir;
        guestbook::InstallTable(dir.path(), table);
        const std::filesystem::path list = BlockListPath(dir.path());
        WriteFileBytes(list, "casino\n");
        killed = RunAdminKilledAtCall(
            {guestbook::TablePath(dir.path()).string(), "block", "add", "poker"}, call);
        const std::string left = ReadFileBytes(list);
        EXPECT_TRUE(left == "casino\n" || left == "casino\npoker\n") << call << ": " << left;

        const AdminResult next = Block(dir.path(), {"add", "dice"});
        EXPECT_EQ(next.exitCode, 0) << call << ": " << next.error;
        EXPECT_EQ(ReadFileBytes(list), left + "dice\n") << call;
        EXPECT_FALSE(std::filesystem::exists(list.string() + ".new")) << call;
    }
    EXPECT_GT(call, 20);  // the tool got as far as its work, and further
    EXPECT_LT(call, 5000);
}

// Another change holding the lock holds up the next for the store's lock
// wait at most, and that one then says so and changes nothing.
TEST(BlockList, AChangeUnderWayHoldsUpTheNextOnlyUpToTheWait) {
    sample::TwoEntryBook book;
    const std::filesystem::path list = BlockListPath(book.dir.path());
    ASSERT_EQ(Block(book.dir.path(), {"add", "casino"}).exitCode, 0);
    {
        HeldLock change(list.string() + ".lock", 0, 1);
        ASSERT_TRUE(change.held());
        const auto start = std::chrono::steady_clock::now();
        const AdminResult run = Block(book.dir.path(), {"add", "poker"});
        EXPECT_GE(std::chrono::steady_clock::now() - start, StoreLockWait);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.error.find("another block change held \"" + list.string() +
                                 ".lock\" for more than 3 seconds; nothing was changed"),
                  std::string::npos)
            << run.error;
        EXPECT_EQ(ReadFileBytes(list), "casino\n");
    }
    EXPECT_EQ(Block(book.dir.path(), {"add", "poker"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(list), "casino\npoker\n");
}

TEST(BlockList, ALinkInThePlaceOfTheListIsNeitherWrittenNorRead) {
    sample::TwoEntryBook book;
    const std::filesystem::path list = BlockListPath(book.dir.path());
    const std::filesystem::path elsewhere = book.dir.path() / "elsewhere";
    WriteFileBytes(elsewhere, "casino\n");
    std::filesystem::create_symlink(elsewhere, list);

    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"add", "poker"}, std::vector<std::string>{"list"}}) {
        const AdminResult run = Block(book.dir.path(), words);
        EXPECT_EQ(run.exitCode, 1) << words[0];
        EXPECT_NE(run.error.find("is a symbolic link; the tool does not use it"), std::string::npos)
            << run.error;
        EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(ReadFileBytes(elsewhere), "casino\n");
    EXPECT_TRUE(std::filesystem::is_symlink(list));

    // The guestbook does not follow it either: nothing is blocked.
    Entry entry = Ann;
    entry.comment = "casino";
    ExpectAnswerAsWithoutList(book,
                              [&](const auto& dir) { return guestbook::SignBook(dir, entry); });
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
    ASSERT_EQ(::stat((BlockListPath(book.dir.path()).string() + ".lock").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody.uid);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // And goes on changing it, as the table's owner can.
    ASSERT_EQ(Block(book.dir.path(), {"add", "poker"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(BlockListPath(book.dir.path())), "casino\npoker\n");
}

// Written by another account, the list would be that account's alone and
// the guestbook could not read it: refused, nothing written.
TEST(BlockList, OnlyTheTablesOwnerOrRootWritesTheList) {
    sample::TwoEntryBook book;
    ASSERT_EQ(::chmod(book.dir.path().c_str(), 0777), 0);
    const std::filesystem::path table = guestbook::TablePath(book.dir.path());
    ASSERT_EQ(::chmod(table.c_str(), 0644), 0);
    for (const char* action : {"add", "remove"}) {
        const AdminResult run =
            RunAdmin({table.string(), "block", action, "casino"}, NobodyAccount());
        EXPECT_EQ(run.exitCode, 1) << action;
        EXPECT_NE(run.error.find("the block list must belong to the table's owner, root, or the "
                                 "guestbook cannot read it; nothing was changed"),
                  std::string::npos)
            << run.error;
        EXPECT_FALSE(std::filesystem::exists(BlockListPath(book.dir.path())));
        EXPECT_FALSE(std::filesystem::exists(BlockListPath(book.dir.path()).string() + ".new"));
    }
    // Reading it is anybody's who may read the table.
    EXPECT_EQ(RunAdmin({table.string(), "block", "list"}, NobodyAccount()).exitCode, 0);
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
        {"add", "\u20ac"},        // the euro sign folds to nothing
        {"add", "ok", "\t"},      // nor does a tab; ok is not added either
        {"add", "\xe6\x97\xa5"},  // a CJK character
    };
    for (const std::vector<std::string>& words : cases) {
        const AdminResult run = Block(book.dir.path(), words);
        EXPECT_EQ(run.exitCode, 2) << (words.empty() ? "" : words[0]);
        EXPECT_EQ(run.error.find("marrowby-admin: block: "), 0u) << run.error;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(ReadFileBytes(BlockListPath(book.dir.path())), "casino\n");
    }
}

// Run as root, the tool would otherwise copy whatever file the list is a
// second name of into a new list the table's owner can read.
TEST(BlockList, AListOrLockThatIsAnotherFilesNameOrAnotherAccountsIsLeftAlone) {
    struct Case {
        const char* what;
        const char* planted;  // beside the table
        bool hardLink;        // to the secret; else a list of nobody's
        const char* message;
    };
    const Case cases[] = {
        {"the list a hard link", "marrowby.BLK", true, "has 2 links, so it is another file's name"},
        {"the lock a hard link", "marrowby.BLK.lock", true,
         "has 2 links, so it is another file's name"},
        {"the list another account's", "marrowby.BLK", false,
         "belongs to nobody, not to the table's owner root"},
    };
    for (const Case& c : cases) {
        sample::TwoEntryBook book;
        const std::filesystem::path secret = book.dir.path() / "secret";
        const std::filesystem::path planted = book.dir.path() / c.planted;
        WriteFileBytes(secret, "root:hash\n");
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
        if (c.hardLink) {
            std::filesystem::create_hard_link(secret, planted);
        } else {
            WriteFileBytes(planted, "root:hash\n");
            ASSERT_EQ(::chown(planted.c_str(), NobodyAccount().uid, NobodyAccount().gid), 0);
        }
        for (const std::vector<std::string>& words :
             {std::vector<std::string>{"add", "poker"}, std::vector<std::string>{"list"}}) {
            if (words[0] == "list" && std::string(c.planted) != "marrowby.BLK")
                continue;  // listing takes no lock
            const AdminResult run = Block(book.dir.path(), words);
            EXPECT_EQ(run.exitCode, 1) << c.what << " " << words[0];
            EXPECT_NE(run.error.find(c.message), std::string::npos) << c.what << run.error;
            EXPECT_EQ(run.output.find("root:hash"), std::string::npos) << c.what;
        }
        EXPECT_EQ(ReadFileBytes(secret), "root:hash\n") << c.what;
        EXPECT_EQ(ReadFileBytes(planted), "root:hash\n") << c.what;
        struct stat status {};
        ASSERT_EQ(::stat(secret.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u) << c.what;
    }
}

// An optional field left empty is stored as "No Entry", which no visitor
// typed: a listed "try" or "entry" does not refuse it, a typed one does.
TEST(BlockList, OnlyWhatVisitorsTypedIsLookedAt) {
    sample::TwoEntryBook book;
    ASSERT_EQ(Block(book.dir.path(), {"add", "try", "No Entry"}).exitCode, 0);
    const Entry quiet{.name = "Quiet Visitor", .password = "pw"};
    ExpectAnswerAsWithoutList(book,
                              [&](const auto& dir) { return guestbook::SignBook(dir, quiet); });

    Entry typed = quiet;
    typed.comment = "Try the pub";
    const CgiResult run = guestbook::SignBook(book.dir.path(), typed);
    EXPECT_EQ(guestbook::StatusLineOf(run.output), "Entry Refused");
}

// Entries are folded to ASCII when they are signed, so a listed "Zoë"
// could never match: it is kept as "Zoe", which refuses "Zoë" typed in
// UTF-8 or windows-1252 alike, and a run of blanks counts as one.
TEST(BlockList, TextsAreComparedAsEntriesAreStored) {
    sample::TwoEntryBook book;
    const std::filesystem::path list = BlockListPath(book.dir.path());
    const AdminResult add = Block(book.dir.path(), {"add", "Zo\u00eb", "cheap   pills"});
    EXPECT_EQ(add.exitCode, 0) << add.error;
    EXPECT_EQ(add.error,
              "marrowby-admin: \"Zo\u00eb\" is taken as \"Zoe\" (texts are compared as entries "
              "are stored, in ASCII, a run of blanks as one)\n"
              "marrowby-admin: \"cheap   pills\" is taken as \"cheap pills\" (texts are compared "
              "as entries are stored, in ASCII, a run of blanks as one)\n");
    EXPECT_EQ(ReadFileBytes(list), "Zoe\ncheap pills\n");
    EXPECT_EQ(Block(book.dir.path(), {"add", "ZOE"}).error,
              "marrowby-admin: \"ZOE\" is already listed\n");

    const std::pair<const char*, Entry> refused[] = {
        {"UTF-8", sample::With(Bob, {{&Entry::name, "Zo\u00eb Smith"}})},
        {"windows-1252", sample::With(Bob, {{&Entry::city, "Zo\xeb"}})},
        {"a numeric reference", sample::With(Bob, {{&Entry::state, "Zo&#235;"}})},
        {"blanks", sample::With(Bob, {{&Entry::comment, "Cheap     pills here"}})},
        {"blanks", sample::With(Bob, {{&Entry::comment, "cheap pills"}})},
    };
    for (const auto& [what, entry] : refused) {
        const CgiResult run = guestbook::SignBook(book.dir.path(), entry);
        EXPECT_EQ(guestbook::StatusLineOf(run.output), "Entry Refused") << what;
        EXPECT_EQ(book.current(), book.table) << what;
    }
    ASSERT_EQ(Block(book.dir.path(), {"remove", "zo\u00cb", "CHEAP PILLS"}).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(list), "");
}

// Lines written into the list by hand are taken the same way; one that
// folds to nothing blocks nothing (it would otherwise be found anywhere).
TEST(BlockList, HandWrittenLinesAreFoldedAndAnEmptyOneBlocksNothing) {
    {
        sample::TwoEntryBook book;
        WriteFileBytes(BlockListPath(book.dir.path()), "\xe2\x82\xac\n\x01\x02\n");
        ExpectAnswerAsWithoutList(book,
                                  [&](const auto& dir) { return guestbook::SignBook(dir, Ann); });
    }
    sample::TwoEntryBook book;
    WriteFileBytes(BlockListPath(book.dir.path()), "Zo\xc3\xab\n");
    const CgiResult run =
        guestbook::SignBook(book.dir.path(), sample::With(Bob, {{&Entry::name, "Zoe"}}));
    EXPECT_EQ(guestbook::StatusLineOf(run.output), "Entry Refused");
}

// A list written by another program may hold control bytes: they are
// printed as "?", so none reaches the operator's terminal.
TEST(BlockList, ListingPrintsNoControlBytes) {
    sample::TwoEntryBook book;
    WriteFileBytes(BlockListPath(book.dir.path()),
                   "\x1b]0;owned\x07title\nZo\xc3\xab\n\xc2\x9b"
                   "2J\nLatin \xeb\n");
    const AdminResult run = Block(book.dir.path(), {"list"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "?]0;owned?title\nZo\xc3\xab\n?2J\nLatin ?\n");
}

}  // namespace
