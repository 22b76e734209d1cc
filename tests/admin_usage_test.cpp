// marrowby-admin's own words: --help printed from its table of commands,
// every usage error answered with exit 2 and a message on standard error
// before any TABLE is looked at, and every TABLE it must not work on
// refused with exit 1 and nothing written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"

namespace {

TEST(AdminHelp, ListsEveryCommandWithoutATable) {
    const AdminResult run = RunAdmin({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output.rfind("Usage: marrowby-admin TABLE COMMAND [OPTIONS] [ARGS]\n", 0), 0u);
    for (const char* verb : {"list", "show", "hide", "restore", "block", "export", "backup"}) {
        EXPECT_NE(run.output.find(std::string("\n  ") + verb + " "), std::string::npos) << verb;
    }
    // The files beside the table, the held list with them.
    EXPECT_NE(run.output.find("error log (.ERR), its block list (.BLK), its held list of the\n"
                              "entries awaiting approval (.HLD)"),
              std::string::npos)
        << run.output;
    // The example is the site's layout, where the table lies in cgi-bin/.
    EXPECT_NE(run.output.find("\n  runuser -u www-data -- marrowby-admin "
                              "/srv/marrowby/cgi-bin/marrowby.DBF list\n"),
              std::string::npos)
        << run.output;
}

TEST(AdminHelp, CommandHelpNeedsNoTable) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/nowhere/marrowby.DBF", "list", "--help"},
          std::vector<std::string>{"--help", "list"}}) {
        const AdminResult run = RunAdmin(words);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(
            run.output.rfind(
                "Usage: marrowby-admin TABLE list [--live | --deleted | --hidden | --held]", 0),
            0u)
            << run.output;
    }
}

}  // namespace

namespace {

// Every file of the directory with its bytes (a link as its target), to
// show that a refused run wrote nothing anywhere beside the table.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
        const std::string name = item.path().lexically_relative(dir).string();
        if (item.is_symlink()) {
            files[name] = "-> " + std::filesystem::read_symlink(item.path()).string();
        } else if (item.is_regular_file()) {
            files[name] = ReadFileBytes(item.path());
        } else {
            files[name] = "(directory)";
        }
    }
    return files;
}

struct SignedBook {
    ScratchDirectory dir;
    std::string table() const { return guestbook::TablePath(dir.path()).string(); }
    SignedBook() {
        guestbook::SignBook(dir.path(), sample::Ann);
        guestbook::SignBook(dir.path(), sample::Bob);
    }
};

std::string Words(const std::vector<std::string>& words) {
    std::string joined;
    for (const std::string& word : words) joined += "[" + word + "]";
    return joined;
}

TEST(AdminUsage, EveryUsageErrorExitsWith2AndChangesNothing) {
    SignedBook book;
    const std::string t = book.table();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus"},
        {"--help", "nosuch"},
        {t},
        {t, "nosuch"},
        {t, "LIST"},
        {t, "list", "--bogus"},
        {t, "list", "--format", "xml"},
        {t, "list", "--format"},
        {t, "list", "--live", "--hidden"},
        {t, "list", "--after", "x"},
        {t, "list", "--after", "-1"},
        {t, "list", "--after"},
        {t, "list", "extra"},
        {t, "list", "--live=yes"},
        {t, "show"},
        {t, "show", "0"},
        {t, "show", "1", "2"},
        {t, "show", "1x"},
        {t, "show", "99999999999"},
        {t, "show", "1", "--format", "csv"},
        {t, "hide"},
        {t, "hide", "x"},
        {t, "hide", "-1"},
        {t, "hide", "1", "--match", "x"},
        {t, "hide", "--match"},
        {t, "hide", "--match", "   "},
        {t, "hide", "--match", "x", "--field", "PASSWORD"},
        {t, "hide", "--match", "x", "--field", "DATE"},
        {t, "hide", "--field", "NAME", "1"},
        {t, "hide", "--dry-run", "1"},
        {t, "restore"},
        {t, "restore", "1", "--dry-run"},
        {t, "export", "--format", "text"},
        {t, "export", "x"},
        {t, "export", "--with-passwords=yes"},
        {t, "hide", "--match", "\xe2\x82\xac"},
        {t, "backup"},
        {t, "backup", ""},
        {t, "backup", "a.DBF", "b.DBF"},
        {t, "backup", "--bogus", "a.DBF"},
    };
    const auto before = Snapshot(book.dir.path());
    for (const std::vector<std::string>& words : cases) {
        const AdminResult run = RunAdmin(words);
        EXPECT_EQ(run.exitCode, 2) << Words(words);
        EXPECT_EQ(run.error.find("marrowby-admin: "), 0u) << Words(words) << run.error;
        EXPECT_EQ(run.output, "") << Words(words);
        EXPECT_EQ(Snapshot(book.dir.path()), before) << Words(words);
    }
}

TEST(AdminUsage, AUsageErrorIsReportedBeforeTheTableIsLookedAt) {
    const AdminResult run = RunAdmin({"/nowhere/marrowby.DBF", "show", "x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.error,
              "marrowby-admin: show: not an entry number: \"x\"\n"
              "(marrowby-admin TABLE show --help tells how to use it)\n");
}

// The commands a bad TABLE is given to: those that read and those that
// write.
const std::vector<std::vector<std::string>> TableCommands = {
    {"list"},
    {"show", "1"},
    {"export"},
    {"hide", "1"},
    {"restore", "1"},
    {"hide", "--match", "ann"},
    {"block", "list"},
    {"block", "add", "casino"},
    {"backup", "/nowhere/copy.DBF"},
};

// A dBASE III table of one field FOO, as another program would write it.
std::string ForeignDbaseTable() {
    std::string bytes(32, '\0');
    bytes[0] = 3;
    bytes[8] = 65;   // header length: 32 + 32 + 1
    bytes[10] = 11;  // record length: flag + 10
    std::string descriptor(32, '\0');
    descriptor.replace(0, 3, "FOO");
    descriptor[11] = 'C';
    descriptor[16] = 10;
    return bytes + descriptor + "\x0D\x1A";
}

TEST(AdminTable, ABadTableIsRefusedWith1AndNothingIsWritten) {
    struct Case {
        const char* what;
        void (*make)(const std::filesystem::path& dir, const std::filesystem::path& table);
        const char* message;
    };
    const Case cases[] = {
        {"missing", [](const auto&, const auto&) {},
         "does not exist (the tool never creates a table"},
        {"a link to a table",
         [](const auto& dir, const auto& table) {
             guestbook::SignBook(dir / "real", sample::Ann);
             std::filesystem::create_symlink(guestbook::TablePath(dir / "real"), table);
         },
         "is a symbolic link; give the path of the table itself"},
        {"a second name of a table",
         [](const auto& dir, const auto& table) {
             guestbook::SignBook(dir / "real", sample::Ann);
             std::filesystem::create_hard_link(guestbook::TablePath(dir / "real"), table);
         },
         "has 2 names (hard links); give the table a single name first"},
        {"a directory",
         [](const auto&, const auto& table) { std::filesystem::create_directory(table); },
         "is a directory, not the guestbook's .DBF file"},
        {"a text file", [](const auto&, const auto& table) { WriteFileBytes(table, "hello\n"); },
         "is not a dBASE III table; nothing was changed"},
        {"an empty file", [](const auto&, const auto& table) { WriteFileBytes(table, ""); },
         "is not a dBASE III table; nothing was changed"},
        {"another program's table",
         [](const auto&, const auto& table) { WriteFileBytes(table, ForeignDbaseTable()); },
         "is a dBASE III table, but not the guestbook's: its fields differ; nothing was changed"},
        {"a table cut after its descriptors",
         [](const auto& dir, const auto& table) {
             ScratchDirectory other;
             guestbook::SignBook(other.path(), sample::Ann);
             WriteFileBytes(table,
                            ReadFileBytes(guestbook::TablePath(other.path())).substr(0, 480));
             (void)dir;
         },
         "ends right after its field descriptors"},
    };
    for (const Case& c : cases) {
        for (const std::vector<std::string>& command : TableCommands) {
            ScratchDirectory dir;
            std::filesystem::create_directory(dir.path() / "real");
            const std::filesystem::path table = guestbook::TablePath(dir.path());
            c.make(dir.path(), table);
            const auto before = Snapshot(dir.path());
            std::vector<std::string> words{table.string()};
            words.insert(words.end(), command.begin(), command.end());
            const AdminResult run = RunAdmin(words);
            EXPECT_EQ(run.exitCode, 1) << c.what << Words(command);
            EXPECT_NE(run.error.find(c.message), std::string::npos)
                << c.what << Words(command) << run.error;
            EXPECT_EQ(run.output, "") << c.what << Words(command);
            EXPECT_EQ(Snapshot(dir.path()), before) << c.what << Words(command);
        }
    }
}

// The table as the web server's account keeps it, the tool run by another
// account: it says whose the table is and how to run as that account.
TEST(AdminTable, AnotherAccountsTableNamesItsOwner) {
    SignedBook book;
    ASSERT_EQ(::chmod(book.dir.path().c_str(), 0755), 0);
    const std::string table = book.table();
    const auto before = Snapshot(book.dir.path());
    const AdminAccount nobody = NobodyAccount();
    for (const std::vector<std::string>& command : TableCommands) {
        std::vector<std::string> words{table};
        words.insert(words.end(), command.begin(), command.end());
        const AdminResult run = RunAdmin(words, nobody);
        EXPECT_EQ(run.exitCode, 1) << Words(command);
        EXPECT_NE(run.error.find("cannot be opened for reading"), std::string::npos)
            << Words(command) << run.error;
        EXPECT_NE(run.error.find("It belongs to root; run the tool as that account: runuser -u "
                                 "root -- marrowby-admin " +
                                 table + " ..."),
                  std::string::npos)
            << Words(command) << run.error;
        EXPECT_EQ(Snapshot(book.dir.path()), before) << Words(command);
    }
}

// A table in a directory closed to the account: the message names that
// directory, whose it is, and what to do; it does not tell the account to
// run as itself.
TEST(AdminTable, ATableInAClosedDirectoryNamesTheDirectory) {
    SignedBook book;
    ASSERT_EQ(::chmod(book.dir.path().c_str(), 0755), 0);
    const std::filesystem::path backups = book.dir.path() / "backups";
    std::filesystem::create_directory(backups);
    ASSERT_EQ(::chmod(backups.c_str(), 0700), 0);
    const std::string copy = (backups / "marrowby-2026-07-04.DBF").string();
    std::filesystem::copy_file(book.table(), copy);
    const auto before = Snapshot(book.dir.path());
    for (const std::vector<std::string>& command : TableCommands) {
        std::vector<std::string> words{copy};
        words.insert(words.end(), command.begin(), command.end());
        const AdminResult run = RunAdmin(words, NobodyAccount());
        EXPECT_EQ(run.exitCode, 1) << Words(command);
        EXPECT_EQ(run.error, "marrowby-admin: \"" + copy +
                                 "\" cannot be looked at by nobody: the directory \"" +
                                 backups.string() +
                                 "\" on the way is closed to nobody (it is root's, mode 0700). Run "
                                 "the tool as an account that may enter it (root may), or open \"" +
                                 backups.string() + "\" to nobody\n")
            << Words(command);
        EXPECT_EQ(Snapshot(book.dir.path()), before) << Words(command);
    }
}

// Reading needs read access only; a change needs write access too.
TEST(AdminTable, ReadingNeedsOnlyReadAccess) {
    SignedBook book;
    ASSERT_EQ(::chmod(book.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(book.table().c_str(), 0644), 0);
    const AdminAccount nobody = NobodyAccount();
    const auto before = Snapshot(book.dir.path());
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"show", "2"},
          std::vector<std::string>{"export"},
          std::vector<std::string>{"hide", "--match", "x", "--dry-run"}}) {
        std::vector<std::string> words{book.table()};
        words.insert(words.end(), command.begin(), command.end());
        const AdminResult run = RunAdmin(words, nobody);
        EXPECT_EQ(run.exitCode, 0) << Words(command) << run.error;
    }
    const AdminResult hide = RunAdmin({book.table(), "hide", "1"}, nobody);
    EXPECT_EQ(hide.exitCode, 1);
    EXPECT_NE(hide.error.find("cannot be opened for reading and writing by nobody"),
              std::string::npos)
        << hide.error;
    EXPECT_EQ(Snapshot(book.dir.path()), before);
}

// The table's owner swaps a FIFO and the table at TABLE while the tool
// lists, over and over: each run either lists the table or refuses what it
// found, and none waits on the FIFO. A run that did would stand in its open
// until a writer came; the test then comes as that writer, so the failure
// is reported instead of hanging the suite.
TEST(AdminTable, AFifoSwappedInNeverHoldsUpTheTool) {
    SignedBook book;
    const std::filesystem::path table = book.table();
    const std::filesystem::path fifo = book.dir.path() / "swap.fifo";
    const std::filesystem::path aside = book.dir.path() / "aside.DBF";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> done = false;
    std::thread swapper([&] {
        while (!done) {
            std::filesystem::rename(table, aside);
            std::filesystem::rename(fifo, table);
            std::this_thread::yield();
            std::filesystem::rename(table, fifo);
            std::filesystem::rename(aside, table);
            // The table stays in place a moment too, so that some runs find
            // it even on a machine too busy to start many within one swap.
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    int listed = 0;
    for (int round = 0; round < 100; ++round) {
        auto run = std::async(std::launch::async, [&] {
            return RunAdmin({table.string(), "list"});
        });
        if (run.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": the tool waited on the FIFO";
            done = true;
            swapper.join();
            // The FIFO lies at one of its two names now; opening it for
            // writing lets the waiting open through.
            std::vector<int> writers;
            for (const std::filesystem::path& name : {table, fifo}) {
                if (std::filesystem::is_fifo(name))
                    writers.push_back(::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            }
            run.wait();
            for (int writer : writers) {
                if (writer >= 0)
                    ::close(writer);
            }
            return;
        }
        const AdminResult result = run.get();
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.error;
        listed += result.exitCode == 0 ? 1 : 0;
    }
    done = true;
    swapper.join();
    EXPECT_GT(listed, 0) << "no run found the table in place";
}

}  // namespace
