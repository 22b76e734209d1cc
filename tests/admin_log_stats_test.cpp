// marrowby-admin log and stats, run as an operator runs them: the error
// log the guestbook wrote, one entry to a line, and the counts of a book
// the guestbook signed, deleted from and the operator hid entries of.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

// One entry as the store appends it: four lines, each ended by 0x0A 0x0D.
std::string LogEntry(const std::string& date, const std::string& time, const std::string& path,
                     const std::string& message) {
    // The pair is line feed first and carriage return second, the reverse of the usual CR LF, so
    // the order of the two escapes matters. The last part gets its pair too: an entry without it
    // would be one cut short.
    std::string entry;
    for (const std::string& line : {date, time, path, message}) entry += line + "\x0A\x0D";
    return entry;
}

// Runs the tool on a table and an error log in one scratch directory. GoogleTest builds a new
// fixture object for each test, so no test sees a table or log another one left.
class AdminTool : public ::testing::Test {
  protected:
    std::filesystem::path TableBytes() const { return guestbook::TablePath(dir_.path()); }
    std::filesystem::path Log() const { return guestbook::ErrorLogPath(dir_.path()); }
    // The table's path goes in front, as the tool expects it before the command. The words come in
    // by value, so the insertion leaves the caller's list as it was. The log's path is not passed:
    // the tool has to find the log from the table's.
    AdminResult Admin(std::vector<std::string> words) const {
        words.insert(words.begin(), TableBytes().string());
        return RunAdmin(words);
    }

    ScratchDirectory dir_;
};

TEST_F(AdminTool, LogShowsTheEntriesTheGuestbookWrote) {
    // The first signing creates the table and logs that it could not open
    // it; a table of another column logs "InCorrect Database File".
    ASSERT_EQ(guestbook::SignBook(dir_.path(), {.name = "Ann", .password = "pw"}).exitCode, 0);
    // With its first column renamed the file still opens but is no longer the guestbook's table.
    // The second signing therefore fails in another way, and the log gains a second, different
    // message. The guestbook still exits with 0, as it reports such errors otherwise.
    guestbook::RenameFirstColumn(dir_.path());
    ASSERT_EQ(
        guestbook::SignBook(dir_.path(), {.name = "Bob", .password = "pw"}, "2026-07-05 10:00:00")
            .exitCode,
        0);
    const std::string table = TableBytes().string();
    const std::string first =
        "2026/07/04 09:05:30 " + table + " Can't Append File (open: No such file or directory)\n";
    const std::string second = "2026/07/05 10:00:00 " + table + " InCorrect Database File\n";
    // Kept to compare at the end: reading the log five times must not change a byte of it.
    const std::string log = ReadFileBytes(Log());
    struct Case {
        std::vector<std::string> words;
        std::string output;
    };
    // Two entries are in the log, so a tail of 1 drops the older one, 2 is exactly all, 9 asks for
    // more than there are and still gives both, and 0 gives nothing. The value may follow as a
    // word of its own or after "=".
    for (const Case& shown : std::vector<Case>{{{"log"}, first + second},
                                               {{"log", "--tail", "1"}, second},
                                               {{"log", "--tail=2"}, first + second},
                                               {{"log", "--tail", "9"}, first + second},
                                               {{"log", "--tail", "0"}, ""}}) {
        SCOPED_TRACE(shown.words.back());
        const AdminResult run = Admin(shown.words);
        EXPECT_EQ(run.output, shown.output);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitCode, 0);
    }
    EXPECT_EQ(ReadFileBytes(Log()), log);
}

TEST_F(AdminTool, NoLogMeansNoEntries) {
    guestbook::InstallTable(dir_.path(), guestbook::BuildTable(guestbook::NumberedGuests(1)));
    // Makes sure that no log is there, whether or not installing the table left one; removing a
    // file that does not exist is no error.
    std::filesystem::remove(Log());
    const AdminResult run = Admin({"log"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitCode, 0);
    // Looking for the log must not create it either.
    EXPECT_FALSE(std::filesystem::exists(Log()));
}

TEST_F(AdminTool, LogKeepsEachEntryOnOneLineAndSaysWhenTheLastIsCutShort) {
    guestbook::InstallTable(dir_.path(), guestbook::BuildTable(guestbook::NumberedGuests(1)));
    // Three entries: a whole one, one whose path holds an escape byte and a bare line feed, and
    // one that stops inside its path. The bare line feed is followed by "r", not 0x0D, so it does
    // not end a line of the entry. The last literal is split after \x0D because the digits "09"
    // would otherwise be read as part of the hex escape.
    WriteFileBytes(Log(), LogEntry("2026/07/04", "09:05:30", "/srv/book/marrowby.DBF",
                                   "File Record Read Error") +
                              LogEntry("2026/07/04", "09:05:31", "/srv/\x1B[2Jbook/mar\nrowby.DBF",
                                       "Can't Append File") +
                              "2026/07/04\x0A\x0D"
                              "09:05:32\x0A\x0D/srv/bo");
    const AdminResult run = Admin({"log"});
    // Both control bytes come out as "?", which keeps the entry on one line and the escape
    // sequence off the terminal. The cut entry is told of on the error stream alone, and the run
    // still counts as a success.
    EXPECT_EQ(run.output,
              "2026/07/04 09:05:30 /srv/book/marrowby.DBF File Record Read Error\n"
              "2026/07/04 09:05:31 /srv/?[2Jbook/mar?rowby.DBF Can't Append File\n");
    EXPECT_EQ(run.error, "marrowby-admin: the log ends in an entry cut short, left out above\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(AdminTool, LogRefusesALinkOrADirectory) {
    guestbook::InstallTable(dir_.path(), guestbook::BuildTable(guestbook::NumberedGuests(1)));
    const std::filesystem::path elsewhere = dir_.path() / "secret";
    // The link's target is a well-formed log, so only the refusal to follow the link can keep
    // "secret" out of the output.
    WriteFileBytes(elsewhere, LogEntry("2026/07/04", "09:05:30", "secret", "secret"));
    std::filesystem::remove(Log());
    std::filesystem::create_symlink(elsewhere, Log());
    AdminResult run = Admin({"log"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "marrowby-admin: \"" + Log().string() + "\" is a symbolic link\n");
    EXPECT_EQ(run.exitCode, 1);
    // Removes the link itself, not the file it points to, and so frees the name for the directory.
    std::filesystem::remove(Log());
    std::filesystem::create_directory(Log());
    run = Admin({"log"});
    EXPECT_EQ(run.error, "marrowby-admin: \"" + Log().string() + "\" is not a regular file\n");
    EXPECT_EQ(run.exitCode, 1);
}

TEST_F(AdminTool, UsageErrorsOfLogAndStats) {
    guestbook::InstallTable(dir_.path(), guestbook::BuildTable(guestbook::NumberedGuests(1)));
    struct Case {
        std::vector<std::string> words;
        std::string message;
    };
    // "-1" is taken as the value of --tail and refused as a number, not read as another option,
    // and "2x" is refused whole instead of being read as 2.
    for (const Case& usage : std::vector<Case>{
             {{"log", "--tail"}, "log: --tail needs a value"},
             {{"log", "--tail", "many"}, "log: --tail needs a number of entries, not \"many\""},
             {{"log", "--tail", "-1"}, "log: --tail needs a number of entries, not \"-1\""},
             {{"log", "--tail", "2x"}, "log: --tail needs a number of entries, not \"2x\""},
             {{"log", "--follow"}, "log: unknown option --follow"},
             {{"log", "today"}, "log: takes no arguments, not \"today\""},
             {{"stats", "all"}, "stats: takes no arguments, not \"all\""},
             {{"stats", "--format", "json"}, "stats: unknown option --format"},
         }) {
        SCOPED_TRACE(usage.message);
        const AdminResult run = Admin(usage.words);
        // The second line of the message names the command that was misused, which is the first
        // word of the case. Exit code 2 sets a usage error apart from the 1 of a file that cannot
        // be used.
        EXPECT_EQ(run.error, "marrowby-admin: " + usage.message + "\n(marrowby-admin TABLE " +
                                 usage.words[0] + " --help tells how to use it)\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.exitCode, 2);
    }
}

// Builds the whole report for a table whose count and flags agree; the extra lines for a wrong
// count or odd flags are not covered. The room is what fits in total less the records there:
// 7392369 for an empty book, 7392364 after five entries.
std::string Stats(std::uint32_t records, std::uint32_t live, std::uint32_t deleted,
                  std::uint32_t hidden, const std::string& first, const std::string& last,
                  std::uint64_t size) {
    // 481 bytes before the records, 581 a record, 2 for the end mark, and
    // every position inside 4 GiB.
    const std::uint64_t fit = ((std::uint64_t{1} << 32) - 483) / 581;
    return "records       " + std::to_string(records) + "\nlive          " + std::to_string(live) +
           "\ndeleted       " + std::to_string(deleted) + "\nhidden        " +
           std::to_string(hidden) + "\nfirst entry   " + first + "\nlast entry    " + last +
           "\nfile size     " + std::to_string(size) + " bytes\nroom          " +
           std::to_string(fit - records) + " more records before the 4 GiB limit\n";
}

TEST_F(AdminTool, StatsCountsLiveDeletedAndHiddenEntries) {
    for (int i = 1; i <= 4; ++i) {
        const std::string n = std::to_string(i);
        ASSERT_EQ(guestbook::SignBook(dir_.path(), {.name = "Guest " + n, .password = "pass" + n})
                      .exitCode,
                  0);
    }
    // A later date than the other four, so that the first and last entry lines must differ.
    ASSERT_EQ(guestbook::SignBook(dir_.path(), {.name = "Guest 5", .password = "pass5"},
                                  "2026-08-01 10:00:00")
                  .exitCode,
              0);
    const CgiResult deleted =
        guestbook::PostFunction(dir_.path(), "DELETE", {{"PAGE", "2"}, {"PASSWORD", "pass2"}});
    ASSERT_TRUE(guestbook::StatusLineOf(deleted.output).starts_with("Page Record Marked "))
        << deleted.output;
    // Hidden as the operator hides an entry: marked deleted, password blank.
    std::string table = ReadFileBytes(TableBytes());
    // The password is the last 8 of the record's 581 bytes, from offset 573. Blanking it is what
    // makes entry 4 count as hidden, while entry 2, deleted by its visitor, keeps its password and
    // counts as deleted.
    table[expected::RecordOffset(4)] = '*';
    table.replace(expected::RecordOffset(4) + 573, 8, 8, ' ');
    WriteFileBytes(TableBytes(), table);
    const AdminResult run = Admin({"stats"});
    // Entries 1, 3 and 5 are live, 2 is deleted and 4 hidden. The size is 483 + 5 * 581 = 3388
    // bytes.
    EXPECT_EQ(run.output, Stats(5, 3, 1, 1, "2026/07/04", "2026/08/01", 3388));
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(TableBytes()), table);
}

TEST_F(AdminTool, StatsOfAnEmptyBook) {
    // Asking for the list is enough to create the table, which then has no records: 481 bytes and
    // the end mark's 2 make 483.
    guestbook::PostMenu(dir_.path(), "LIST");
    const AdminResult run = Admin({"stats"});
    EXPECT_EQ(run.output, Stats(0, 0, 0, 0, "none", "none", 483));
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(AdminTool, StatsSaysWhatTheCountAndTheFlagsDoNotAddUpTo) {
    std::string table = guestbook::BuildTable(guestbook::NumberedGuests(3));
    // A flag that is neither blank nor "*" leaves the entry live, so it is counted there and named
    // again as odd.
    table[expected::RecordOffset(1)] = '?';
    // Byte 4 is the lowest byte of the record count in a DBF header, stored low byte first.
    table[4] = 5;  // two more than the file holds
    guestbook::InstallTable(dir_.path(), table);
    const AdminResult run = Admin({"stats"});
    // The records and the size come from the file, 483 + 3 * 581 = 2226 bytes, but the room is
    // worked out from the count of 5, not from the 3 records found.
    EXPECT_EQ(
        run.output,
        "records       3\ncounted       5 (the file holds fewer; check and repair see to it)\n"
        "live          3\ndeleted       0\nhidden        0\n"
        "odd flags     1 of the live (a flag byte neither blank nor \"*\"; check lists them)\n"
        "first entry   2026/07/04\nlast entry    2026/07/04\nfile size     2226 bytes\n"
        "room          " +
            std::to_string(((std::uint64_t{1} << 32) - 483) / 581 - 5) +
            " more records before the 4 GiB limit\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(AdminTool, StatsRefusesAFileThatIsNoGuestbookTable) {
    // Six bytes are too few for even the table's header. This is a failure with exit code 1, not a
    // usage error.
    WriteFileBytes(TableBytes(), "GIF89a");
    const AdminResult run = Admin({"stats"});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, "marrowby-admin: \"" + TableBytes().string() +
                             "\" is not laid out as the guestbook's table; check says why\n");
    EXPECT_EQ(run.exitCode, 1);
}

}  // namespace
