// The error log and the file primitives under it: the entry format, the
// failures that are logged once or never, and the files named from the
// program path.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <vector>

#include "store/file_access.h"
#include "tests/store_table_bytes.h"

namespace {

// The entries of a log: date, time, path and message of each.
std::vector<std::array<std::string, 4>> Entries(const std::string& log) {
    static const std::regex entry(
        "(\\d{4}/\\d{2}/\\d{2})\x0A\x0D(\\d{2}:\\d{2}:\\d{2})\x0A\x0D([^\x0A]*)\x0A\x0D([^\x0A]*)\x0A\x0D");
    std::vector<std::array<std::string, 4>> entries;
    auto next = log.cbegin();
    std::smatch match;
    while (next != log.cend()) {
        if (!std::regex_search(next, log.cend(), match, entry,
                               std::regex_constants::match_continuous)) {
            ADD_FAILURE() << "not an entry: " << std::string(next, log.cend());
            break;
        }
        entries.push_back({match[1], match[2], match[3], match[4]});
        next = match[0].second;
    }
    return entries;
}

class ErrorLog : public StoreTest {
  protected:
    std::vector<std::string> Messages() const {
        std::vector<std::string> messages;
        for (const auto& entry : Entries(Log())) {
            EXPECT_EQ(entry[2], TablePath().string());
            messages.push_back(entry[3]);
        }
        return messages;
    }
};

TEST_F(ErrorLog, FirstOpenLogsOneEntryAndTheNextFailureAppendsAnother) {
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    auto entries = Entries(Log());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0][2], TablePath().string());
    EXPECT_EQ(entries[0][3], "Can't Append File (open: No such file or directory)");
    CloseTable(guest_);

    const std::string first = Log();
    EXPECT_EQ(Outcome(Logged(CreateStoreFile(guest_))),
              "Can't Create New File");  // the table exists
    EXPECT_EQ(TableBytes().size(), table_bytes::EmptyTableSize);
    ASSERT_TRUE(Log().starts_with(first));
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Can't Append File (open: No such file or directory)",
                                        "Can't Create New File (open: File exists)"}));
}

TEST_F(ErrorLog, AFailedRecordSeekIsLoggedOnce) {
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    std::filesystem::remove(LogPath());
    // Record 7,400,000 would lie past the 4 GiB the file's positions reach.
    // The store writes no entry itself: its caller logs the failure once.
    const StoreResult sought = ReadRecord(guest_, 7400000, entry_);
    EXPECT_FALSE(std::filesystem::exists(LogPath()));
    EXPECT_EQ(Outcome(Logged(sought)), "File Record Seek Error");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"File Record Seek Error"}));
    EXPECT_FALSE(Logged(RewriteRecord(guest_, 0, entry_)));  // record 0 lies before the first
    EXPECT_EQ(Messages().size(), 2u);
    EXPECT_EQ(TableBytes().size(), table_bytes::EmptyTableSize);
}

TEST_F(ErrorLog, EntriesOfManyRunsAtOnceAllSurvive) {
    // Each child logs its entries as fast as it can while the others do.
    constexpr int Runs = 4;
    constexpr int EntriesPerRun = 50;
    std::vector<pid_t> children;
    for (int run = 0; run < Runs; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < EntriesPerRun; ++i)
                LogFailure(FailWith(guest_, "Run " + std::to_string(run)));
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::map<std::string, int> counts;
    for (const std::string& message : Messages()) ++counts[message];
    for (int run = 0; run < Runs; ++run)
        EXPECT_EQ(counts["Run " + std::to_string(run)], EntriesPerRun);
}

TEST_F(ErrorLog, TheMessageIsCutTo255Characters) {
    LogFailure(FailWith(guest_, std::string(300, 'm')));
    EXPECT_EQ(Messages(), std::vector<std::string>{std::string(255, 'm')});
}

struct PathCase {
    const char* startedAs;
    const char* table;
    const char* log;
};

TEST(ProgramPath, TheTableAndTheLogLieBesideTheProgram) {
    const PathCase cases[] = {
        {"D:\\WEB\\CGI\\MARROWBY.EXE", "D:\\WEB\\CGI\\MARROWBY.DBF", "D:\\WEB\\CGI\\MARROWBY.ERR"},
        {"C:\\cgi\\marrowby.exe", "C:\\cgi\\marrowby.DBF", "C:\\cgi\\marrowby.ERR"},
        {"/usr/lib/cgi-bin/marrowby", "/usr/lib/cgi-bin/marrowby.DBF",
         "/usr/lib/cgi-bin/marrowby.ERR"},
        {"/srv/www.example/cgi/marrowby", "/srv/www.example/cgi/marrowby.DBF",
         "/srv/www.example/cgi/marrowby.ERR"},
        {"/srv/cgi\\win/guest.book.cgi", "/srv/cgi\\win/guest.book.DBF",
         "/srv/cgi\\win/guest.book.ERR"},
        {"./marrowby", "./marrowby.DBF", "./marrowby.ERR"},
        {"marrowby", "marrowby.DBF", "marrowby.ERR"},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.startedAs);
        // Another run's open of the same table is named as the first is.
        Table guest;
        Table second;
        ASSERT_TRUE(InitTable(guest, c.startedAs));
        ASSERT_TRUE(InitTable(second, c.startedAs));
        for (Table* table : {&guest, &second}) EXPECT_STREQ(table->files.TablePath(), c.table);
        EXPECT_STREQ(guest.files.Path(beside::ErrorLog).data(), c.log);
    }
}

TEST(ProgramPath, DefiningAgainStartsTheCountsAfresh) {
    Table table;
    ASSERT_TRUE(InitTable(table, "/srv/cgi/marrowby"));
    table.recordCount = 9;
    DefineTable(table, table.files);
    EXPECT_STREQ(table.files.TablePath(), "/srv/cgi/marrowby.DBF");
    EXPECT_EQ(table.recordCount, 0u);
    EXPECT_EQ(table.fieldCount, 14u);
    EXPECT_EQ(table.fields[19].columnName, "");
}

std::string Repeated(char c, std::size_t count) {
    return std::string(count, c);
}

// A path the table cannot hold is refused whole: no table, no log, nothing
// created in the directory the run happens to be in.
TEST(ProgramPath, PathsTooLongForTheTableOpenNothing) {
    ScratchDirectory directory;
    const std::string within = Repeated('/', 1) + Repeated('d', 120) + "/";
    const std::string cases[] = {
        Repeated('/', 1) + Repeated('a', 100) + within +
            Repeated('b', 30),                                // 256 characters in all
        Repeated('/', 1) + Repeated('d', 127) + "/marrowby",  // 128-character directory
        "/srv/" + std::string(65, 'b'),                       // 65-character base name
        "/srv/marrowby.longextn",                             // 8-character extension
        "/srv/cgi/",                                          // no name at all
        "",
        std::string("/srv/mar\0rowby", 14),
    };
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(directory.path());
    // The table was set up for a path it could hold before each refusal.
    Table table;
    for (const std::string& path : cases) {
        SCOPED_TRACE(path.size());
        ASSERT_TRUE(InitTable(table, "/srv/cgi/marrowby"));
        EXPECT_FALSE(InitTable(table, path));
        DefineTable(table, table.files);
        EXPECT_STREQ(table.files.TablePath(), "");
        EXPECT_STREQ(table.files.Path(beside::ErrorLog).data(), "");
        EXPECT_EQ(Outcome(OpenTable(table, StoreLockWaitForTests())), "Can't Append File");
        LogFailure(FailWith(table, ReadErrorMessage));
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    // Every part at its longest still fits.
    const std::string longestDirectory = Repeated('/', 1) + Repeated('d', 125) + "/";
    const std::string longest = longestDirectory + std::string(64, 'b') + ".abcdef";
    ASSERT_TRUE(InitTable(table, longest));
    EXPECT_EQ(std::string(table.files.TablePath()),
              longestDirectory + std::string(64, 'b') + ".DBF");
}

}  // namespace
