// The table and the error log as the real program leaves them beside
// itself, byte for byte, with the clock pinned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/store_table_bytes.h"
#include "tests/support/guestbook_requests.h"

namespace {

using table_bytes::Values;

// Starts the program under the name marrowby inside the scratch directory, so the table and log a
// test reads there are the ones this run used, and two runs given the same directory share them.
// The environment and body are empty, so the pinned clock is the only thing that varies between
// calls.
CgiResult SetUpRun(const ScratchDirectory& dir, const std::string& fakeTime) {
    return RunCgi({.program = MarrowbyProgram(),
                   .startedAs = dir.path() / "marrowby",
                   .environment = {},
                   .body = "",
                   .workingDirectory = dir.path(),
                   .fakeTime = fakeTime});
}

TEST(SetUpRunFiles, FirstRunCreatesTheEmptyTableAndLogsItsFailedOpen) {
    ScratchDirectory dir;
    ASSERT_EQ(SetUpRun(dir, "2026-07-04 09:05:30").exitCode, 0);
    const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    const std::string log = ReadFileBytes(guestbook::ErrorLogPath(dir.path()));
    // The year byte is 2026 - 1900 = 126. The log entry below belongs to the same successful run:
    // the first open finds no file, that is logged, and then the table is created.
    EXPECT_EQ(table, table_bytes::EmptyTable(126, 7, 4));
    EXPECT_EQ(log, table_bytes::LogEntry("2026/07/04", "09:05:30",
                                         PathAsProgramSees(dir.path() / "marrowby.DBF"),
                                         "Can't Append File (open: No such file or directory)"));

    // Opened and closed again: nothing changes, nothing is logged.
    ASSERT_EQ(SetUpRun(dir, "2026-08-01 12:00:00").exitCode, 0);
    // The second run is pinned to 1 August, so a header written again would carry 126, 8, 1
    // instead of 126, 7, 4 and the comparison would fail.
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), table);
    EXPECT_EQ(ReadFileBytes(guestbook::ErrorLogPath(dir.path())), log);
    for (const auto& file :
         {guestbook::TablePath(dir.path()), guestbook::ErrorLogPath(dir.path())}) {
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_TRUE(CreatedForOwnerOnly(status.st_mode)) << std::oct << status.st_mode << file;
    }
}

// dBASE counts the year of the last update from 1900, before 2000 and after.
TEST(SetUpRunFiles, HeaderYearCountsFrom1900) {
    struct Case {
        const char* time;
        std::uint8_t year, month, day;
    };
    // The step from 99 to 100 shows that the byte does not wrap to 0 at the century. The leap day
    // and the last day of a year check the month and day bytes at their edges.
    const Case cases[] = {
        {"1999-12-31 23:59:59", 99, 12, 31},
        {"2000-01-01 00:00:00", 100, 1, 1},
        {"2024-02-29 12:00:00", 124, 2, 29},
        {"2026-12-24 01:30:00", 126, 12, 24},
    };
    for (const Case& c : cases) {
        // Each case needs a directory of its own: a run that finds a table leaves its date alone,
        // so a shared one would keep the first case's 99, 12, 31.
        ScratchDirectory dir;
        ASSERT_EQ(SetUpRun(dir, c.time).exitCode, 0);
        EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())),
                  table_bytes::EmptyTable(c.year, c.month, c.day))
            << c.time;
    }
}

TEST(SetUpRunFiles, SigningAppendsTheRecordAndStampsTheHeader) {
    ScratchDirectory dir;
    // The table is created three days before the signing, so the 4 July date in the header below
    // can only come from the append.
    ASSERT_EQ(SetUpRun(dir, "2026-07-01 08:00:00").exitCode, 0);
    const guestbook::Entry ann{.name = "Ann",
                               .address = "1 Main St",
                               .city = "Springfield",
                               .state = "IL",
                               .country = "USA",
                               .postal = "62701",
                               .phone = "555-0100",
                               .email = "ann@example.org",
                               .fax = "555-0101",
                               .webPage = "http://example.org/",
                               .comment = "Hello there",
                               .password = "secret"};
    ASSERT_EQ(guestbook::SignBook(dir.path(), ann, "2026-07-04 09:05:30").exitCode, 0);
    // The values follow the column order, with the date and time of the signing run in front,
    // since the entry itself carries neither.
    const Values stored{"2026/07/04",  "09:05:30",
                        "Ann",         "1 Main St",
                        "Springfield", "IL",
                        "USA",         "62701",
                        "555-0100",    "ann@example.org",
                        "555-0101",    "http://example.org/",
                        "Hello there", "secret"};
    const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    EXPECT_EQ(table, table_bytes::Header(126, 7, 4, 1) + table_bytes::Descriptors() +
                         table_bytes::Record(' ', stored) + table_bytes::EndMark);
    // 481 bytes of header and descriptors, one record of 581 and the end mark of 2 make 1064.
    EXPECT_EQ(table.size(), 1064u);
}

}  // namespace
