// marrowby-admin check and repair, run as an operator runs them, on tables
// the guestbook itself signed and then damaged the ways a killed run, a cut
// copy or a stray editor leaves them. After every repair that says the
// table is sound, check, the guestbook's own store and dbfread must all
// accept it, and the guestbook must sign it again.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

using guestbook::TableContents;

// Number of entries in the book most cases damage. The reports below spell out its offsets as
// plain numbers, so changing it means recomputing them.
constexpr std::uint32_t Signed = 3;
// Record numbers start at 1, so the end mark of a three-entry book lies where record 4 would
// begin: 481 + 3 * 581 = 2224, the byte the expected reports name.
constexpr std::uint32_t SignedEnd = expected::RecordOffset(Signed + 1);  // where the end mark lies

// The guestbook's own tables: an empty one as its first run builds it, and
// books of three, four and five entries.
const std::string& EmptyTable() {
    // Built once and kept as bytes, so later callers neither run the guestbook again nor depend on
    // the scratch directory, which lives only inside the lambda. The header date is that of this
    // one run, which is why comparisons with a repaired table skip the first four bytes.
    static const std::string table = [] {
        ScratchDirectory dir;
        guestbook::PostMenu(dir.path(), "LIST");
        return ReadFileBytes(guestbook::TablePath(dir.path()));
    }();
    return table;
}

// Returns a reference into a static cache, so it stays valid for the whole run. The array has six
// slots, which allows 0 to 5 entries; at() throws for anything larger. The cache takes no lock, so
// fetch a book before starting threads, as the concurrent test does.
const std::string& Book(int entries) {
    static std::array<std::string, 6> books;
    std::string& book = books.at(static_cast<std::size_t>(entries));
    // An empty string marks a slot not built yet; a real table has at least its header and so
    // never looks unbuilt.
    if (book.empty())
        book = guestbook::BuildTable(guestbook::NumberedGuests(entries));
    return book;
}

// Overwrites the record count, stored in bytes 4 to 7 with the lowest byte first: a count of 3
// becomes 03 00 00 00. The table must be at least 8 bytes long. Records and end mark stay as they
// are, which is how a count that disagrees with the file is made.
std::string WithCount(std::string table, std::uint32_t count) {
    for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    return table;
}

// Overwrites in place, so the length and all later offsets stay the same as long as the bytes fit
// inside the table. A replacement holding a NUL has to come as a std::string with an explicit
// length, since a plain literal would end at the NUL.
std::string Replaced(std::string table, std::size_t at, const std::string& bytes) {
    table.replace(at, bytes.size(), bytes);
    return table;
}

// Keeps the first length bytes; a length past the end gives the whole table back.
std::string Cut(const std::string& table, std::size_t length) {
    return table.substr(0, length);
}

// The guestbook's first run killed before the header terminator: the empty
// table's first bytes with the count 0 it writes first.
std::string FirstRunCut(std::size_t length) {
    // Lengths up to 480 stop before the terminator byte and 481 stops right after it, before the
    // end mark.
    return Cut(EmptyTable(), length);
}

// One damaged table with what check must print and return for it. The name doubles as a key: the
// repair tests look cases up through DamageNamed, so it must be unique and match there letter for
// letter.
struct Damage {
    const char* name;
    // A function rather than the bytes, so listing the cases runs no guestbook; each table is
    // built only when a test asks for it.
    std::function<std::string()> table;
    // Compared as a whole, final newline included. Its last line is the summary, which Findings
    // strips to get the part repair prints too.
    std::string report;  // check's whole output
    // 0 for a sound table, even one with notes, and 1 as soon as there is one problem.
    int exitCode;
};

// What check says of each table, line for line.
const std::vector<Damage>& Damages() {
    // The offsets follow from the layout: a 32-byte header, 14 descriptors of 32 bytes, the
    // terminator at 480, records of 581 bytes from 481 on, then a two-byte end mark. Record 2 thus
    // starts at 1062 and record 3 at 1643, so a COMMENT byte at 319 + 4 within record 3 is byte
    // 1966. A book of five counted as three leaves 2 * 581 + 2 = 1164 bytes past the count.
    static const std::vector<Damage> damages{
        {"the guestbook's own table", [] { return Book(Signed); }, "sound: 3 records\n", 0},
        {"a new empty table", [] { return EmptyTable(); }, "sound: 0 records\n", 0},
        {"a first run killed right after creating the file", [] { return FirstRunCut(0); },
         "problem at byte 0 (field descriptors): the file ends after 0 bytes, before the header "
         "terminator: building the table was cut short\n1 problem; repair mends it\n",
         1},
        {"a first run killed after the header", [] { return FirstRunCut(32); },
         "problem at byte 32 (field descriptors): the file ends after 32 bytes, before the header "
         "terminator: building the table was cut short\n1 problem; repair mends it\n",
         1},
        {"a first run killed after seven descriptors", [] { return FirstRunCut(32 + 7 * 32); },
         "problem at byte 256 (field descriptors): the file ends after 256 bytes, before the header "
         "terminator: building the table was cut short\n1 problem; repair mends it\n",
         1},
        {"a first run killed before the terminator", [] { return FirstRunCut(480); },
         "problem at byte 480 (field descriptors): the file ends after 480 bytes, before the header "
         "terminator: building the table was cut short\n1 problem; repair mends it\n",
         1},
        {"a first run killed before the end mark", [] { return FirstRunCut(481); },
         "problem at byte 481 (end mark): missing: the file ends right after the counted records\n"
         "1 problem; repair mends it\n",
         1},
        {"an append killed after its record",
         [] { return Cut(WithCount(Book(4), 3), SignedEnd + 581); },
         "note at byte 2224 (record 4): a whole record past the 3 counted, as an append cut short "
         "leaves it; the next entry is written over it\nsound: 3 records, 1 note\n",
         0},
        {"an append killed after its end mark", [] { return WithCount(Book(4), 3); },
         "note at byte 2224 (record 4): a whole record past the 3 counted, as an append cut short "
         "leaves it; the next entry is written over it\nsound: 3 records, 1 note\n",
         0},
        {"an append killed inside its record",
         [] { return Cut(WithCount(Book(4), 3), SignedEnd + 300); },
         "problem at byte 2224 (end mark): missing: 300 bytes of no whole record lie where it belongs\n"
         "1 problem; repair mends it\n",
         1},
        {"a copy cut after the last record", [] { return Cut(Book(Signed), SignedEnd); },
         "problem at byte 2224 (end mark): missing: the file ends right after the counted records\n"
         "1 problem; repair mends it\n",
         1},
        {"a copy cut inside the end mark", [] { return Cut(Book(Signed), SignedEnd + 1); },
         "problem at byte 2224 (end mark): missing: 1 byte of no whole record lies where it belongs\n"
         "1 problem; repair mends it\n",
         1},
        {"a copy cut inside the second record",
         [] { return Cut(Book(Signed), expected::RecordOffset(2) + 100); },
         "problem at byte 4 (header): the header counts 3 records, the file holds 1 whole record\n"
         "problem at byte 1062 (end mark): missing: 100 bytes of no whole record lie where it belongs\n"
         "2 problems; repair mends them\n",
         1},
        {"a count above the records before an end mark", [] { return WithCount(Book(Signed), 4); },
         "problem at byte 4 (header): the header counts 4 records, the file holds 3 whole records\n"
         "1 problem; repair mends it\n",
         1},
        {"a flag byte that is neither",
         [] { return Replaced(Book(Signed), expected::RecordOffset(2), "X"); },
         "problem at byte 1062 (record 2, flag): 0x58, neither a blank (live) nor \"*\" (deleted)\n1 problem\n",
         1},
        {"a control byte in a name",
         [] { return Replaced(Book(Signed), expected::RecordOffset(1) + 19, "\t"); },
         "problem at byte 500 (record 1, NAME): 1 byte outside 0x20-0x7E, the first 0x09\n1 problem\n",
         1},
        {"UTF-8 in a comment",
         [] { return Replaced(Book(Signed), expected::RecordOffset(3) + 319 + 4, "\xC3\xA9"); },
         "problem at byte 1966 (record 3, COMMENT): 2 bytes outside 0x20-0x7E, the first 0xC3\n1 problem\n",
         1},
        {"a NUL in a password",
         [] {
             // PASSWORD starts at 573 within the record, so 573 + 7 = 580 is the last byte of a
             // 581-byte record: 481 + 580 = 1061, one before record 2. This shows that the check
             // reaches the very end of a record.
             return Replaced(Book(Signed), expected::RecordOffset(1) + 573 + 7,
                             std::string(1, '\0'));
         },
         "problem at byte 1061 (record 1, PASSWORD): 1 byte outside 0x20-0x7E, the first 0x00\n1 problem\n",
         1},
        {"the three characters above \"{\" in values",
         [] { return Replaced(Book(Signed), expected::RecordOffset(2) + 19, "|}~"); },
         "sound: 3 records\n", 0},
        {"a memo table's version byte", [] { return Replaced(Book(Signed), 0, "\x83"); },
         "problem at byte 0 (header): version byte 0x83, not 0x03 (dBASE III without memo)\n"
         "problem at byte 481 (records): not checked: the file is not laid out as the guestbook's table\n"
         "2 problems\n",
         1},
        {"a header length of 482", [] { return Replaced(Book(Signed), 8, "\xE2\x01"); },
         "problem at byte 8 (header): header length 482, the guestbook's is 481\n1 problem\n", 1},
        {"a record length of 580", [] { return Replaced(Book(Signed), 10, "\x44\x02"); },
         "problem at byte 10 (header): record length 580, the guestbook's is 581 (records are checked at 581)\n"
         "1 problem\n",
         1},
        {"a thirteenth month", [] { return Replaced(Book(Signed), 2, "\x0D"); },
         "problem at byte 2 (header): month of the last update is 13, not 1 to 12\n1 problem\n", 1},
        {"the 30th of February", [] { return Replaced(Book(Signed), 2, "\x02\x1E"); },
         "problem at byte 3 (header): day of the last update is 30, not a day of month 2\n1 problem\n",
         1},
        {"a year counted from 1900", [] { return Replaced(Book(Signed), 1, "\x7E"); },
         "sound: 3 records\n", 0},
        {"a numeric NAME field", [] { return Replaced(Book(Signed), 32 + 2 * 32 + 11, "N"); },
         "problem at byte 107 (descriptor 3 (NAME)): field type 0x4E, not \"C\"\n1 problem\n", 1},
        {"a shorter COMMENT field",
         [] { return Replaced(Book(Signed), 32 + 12 * 32 + 16, "\xC8"); },
         "problem at byte 432 (descriptor 13 (COMMENT)): field length 200.0, the guestbook's is 254.0\n1 problem\n",
         1},
        {"a column of another name",
         [] { return Replaced(Book(Signed), 32, std::string("DAY\0", 4)); },
         "problem at byte 32 (descriptor 1 (DATE)): column name \"DAY\", the guestbook's is DATE\n"
         "problem at byte 481 (records): not checked: the file is not laid out as the guestbook's table\n"
         "2 problems\n",
         1},
        {"lower-case column names", [] { return Replaced(Book(Signed), 32, "date"); },
         "note at byte 32 (descriptor 1 (DATE)): column name stored as \"date\", read as DATE\n"
         "sound: 3 records, 1 note\n",
         0},
        {"a blank where the terminator belongs", [] { return Replaced(Book(Signed), 480, " "); },
         "problem at byte 480 (header terminator): 0x20 where 0x0D ends the descriptors\n"
         "problem at byte 481 (records): not checked: the file is not laid out as the guestbook's table\n"
         "2 problems\n",
         1},
        {"bytes after the end mark", [] { return Book(Signed) + "\x1A\x1A"; },
         "note at byte 2226 (after the end mark): 2 bytes follow the end mark; no reader looks at them\n"
         "sound: 3 records, 1 note\n",
         0},
        {"two records past the count", [] { return WithCount(Book(5), 3); },
         "problem at byte 2224 (after the records): 1164 bytes follow the counted records where the end mark "
         "belongs, more than an append cut short leaves; raising the count to take them in is left to you\n"
         "1 problem\n",
         1},
    };
    return damages;
}

// Every test gets a fixture of its own and with it a fresh directory, but the cases looped over
// inside one test share it. Such loops therefore install the table anew each round and remove the
// last round's backup first.
class AdminCheck : public ::testing::Test {
  protected:
    // Gives the path of the table, not its contents; ReadFileBytes on it gives those.
    std::filesystem::path TableBytes() const { return guestbook::TablePath(dir_.path()); }
    // Only a path: nothing may exist there before a repair, because repair refuses to write its
    // copy over anything.
    std::filesystem::path Backup() const { return dir_.path() / "before-repair.DBF"; }
    void Install(const std::string& bytes) const { WriteFileBytes(TableBytes(), bytes); }
    // Runs the tool on this fixture's table by putting the table's path before the subcommand.
    // Tests that need another path or another account call RunAdmin themselves.
    AdminResult Admin(std::vector<std::string> words) const {
        words.insert(words.begin(), TableBytes().string());
        return RunAdmin(words);
    }

    ScratchDirectory dir_;
};

// Runs check over the whole case list, comparing output, error stream and exit code exactly.
TEST_F(AdminCheck, ReportsEveryKindOfDamageAndChangesNothing) {
    for (const Damage& damage : Damages()) {
        SCOPED_TRACE(damage.name);
        const std::string table = damage.table();
        Install(table);
        const AdminResult run = Admin({"check"});
        EXPECT_EQ(run.output, damage.report);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitCode, damage.exitCode);
        // Check must leave the file byte for byte as it was, whatever it found.
        EXPECT_EQ(ReadFileBytes(TableBytes()), table);
    }
}

// Combines four kinds of damage to show that check goes on after each finding and lists them by
// rising offset. A wrong header length does not stop the record checks, unlike a wrong version
// byte or terminator, after which the records are reported as not checked.
TEST_F(AdminCheck, ReportsEveryProblemOfATableAtOnce) {
    std::string table = Replaced(Book(Signed), 8, "\xE2\x01");
    table = Replaced(table, expected::RecordOffset(1), "#");
    // ADDRESS starts at 59 within the record, so this is byte 1643 + 59 = 1702; 0x7F is the first
    // value above the allowed range.
    table = Replaced(table, expected::RecordOffset(3) + 59, "\x7F");
    // The cut comes last, because it takes away the end mark of the table already damaged. That is
    // the one problem of the four that repair can mend.
    Install(Cut(table, SignedEnd));
    const AdminResult run = Admin({"check"});
    EXPECT_EQ(
        run.output,
        "problem at byte 8 (header): header length 482, the guestbook's is 481\n"
        "problem at byte 481 (record 1, flag): 0x23, neither a blank (live) nor \"*\" (deleted)\n"
        "problem at byte 1702 (record 3, ADDRESS): 1 byte outside 0x20-0x7E, the first 0x7F\n"
        "problem at byte 2224 (end mark): missing: the file ends right after the counted records\n"
        "4 problems; repair mends 1 of them\n");
    EXPECT_EQ(run.exitCode, 1);
}

// Check has to answer while another run holds the header lock, so an operator can look at a busy
// guestbook.
TEST_F(AdminCheck, ChecksWhatTheHeaderLockGuardsWithoutWaiting) {
    Install(Book(Signed));
    // Covers the 32 header bytes, the same range the repair test below holds to make repair wait.
    // It stays locked until the end of the test.
    const HeldLock header(TableBytes(), 0, 32);
    ASSERT_TRUE(header.held());
    const auto start = std::chrono::steady_clock::now();
    const AdminResult run = Admin({"check"});
    // The bound lies below the 3 seconds repair waits for this lock, so a check that waited the
    // same way would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(run.output, "sound: 3 records\n");
    EXPECT_EQ(run.exitCode, 0);
}

TEST_F(AdminCheck, NeedsOnlyReadAccess) {
    Install(Book(Signed));
    // Nobody may write the table now, and the directory below lets other accounts enter and read
    // but not create files. Check therefore succeeds only if it opens the table for reading and
    // needs no helper file beside it.
    ASSERT_EQ(::chmod(TableBytes().c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    // Called directly because Admin has no way to pass the account to run under.
    const AdminResult run = RunAdmin({TableBytes().string(), "check"}, NobodyAccount());
    EXPECT_EQ(run.output, "sound: 3 records\n") << run.error;
    EXPECT_EQ(run.exitCode, 0);
}

// Whether the header's date bytes say today: the year counted from 2000,
// as tables written so far have it, or from 1900, as dBASE counts it.
bool DatedToday(const std::string& table) {
    // Local time, because the date is compared by local calendar day.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // Read as unsigned, since a year counted from 1900 passes 127 in 2028 and would turn negative
    // in a signed char.
    const auto year = static_cast<unsigned char>(table[1]);
    // tm_year counts from 1900 and tm_mon from 0. In 2026 tm_year is 126, so a year byte of 126 or
    // of 26 passes, and December is stored as 12 where tm_mon says 11.
    return (year == local.tm_year || year == local.tm_year - 100) && table[2] == local.tm_mon + 1 &&
           table[3] == local.tm_mday;
}

// Words a count the way check's summary does, with the singular for exactly one.
std::string Records(std::uint32_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// The table repair leaves is what the guestbook's store and dbfread both
// read as the first records of the book, and the guestbook signs it again.
void ExpectAcceptedEverywhere(const std::filesystem::path& dir, std::uint32_t records) {
    const std::filesystem::path table = guestbook::TablePath(dir);
    const AdminResult check = RunAdmin({table.string(), "check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    const TableContents ours = guestbook::ReadThroughStore(dir);
    ASSERT_TRUE(ours.opened) << ours.failure;
    EXPECT_EQ(ours.count, records);
    const TableContents theirs = guestbook::ReadThroughDbfread(table);
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    // Both readers must see the same values, so a repair that pleases only one of them fails.
    EXPECT_EQ(theirs.records, ours.records);
    ScratchDirectory original;
    // The largest book serves as the reference for every case. This relies on NumberedGuests
    // giving the same first entries whatever number is asked for, and on records being at most 5.
    guestbook::InstallTable(original.path(), Book(5));
    const TableContents signedRecords = guestbook::ReadThroughStore(original.path());
    EXPECT_EQ(ours.records,
              std::vector(signedRecords.records.begin(), signedRecords.records.begin() + records));
    // A table that merely reads well is not enough: the new entry must land as record records + 1.
    // After a repair that kept 3 records the page is read-ann-4-of-4.
    const CgiResult run = guestbook::SignBook(dir, sample::Ann);
    const std::string shown = std::to_string(records + 1);
    EXPECT_PAGE(run.output, "read-ann-" + shown + "-of-" + shown);
    // The exact match also rules out notes, so the signing must have left no stray bytes after the
    // end mark.
    EXPECT_EQ(RunAdmin({table.string(), "check"}).output, "sound: " + Records(records + 1) + "\n");
}

// What repair makes of one damaged table. Only cases whose every problem is mendable belong here,
// because the test expects the table to end up sound.
struct Mend {
    const char* damage;  // a name in Damages()
    // Records the table holds after the repair, which can be fewer than the damaged header
    // counted.
    std::uint32_t records;
    std::string done;  // what repair says it did, after the copy and the findings
};

const std::vector<Mend>& Mends() {
    // The end mark takes the first two of the stray bytes and the rest is cut off: 300 stray bytes
    // leave 298, and 100 leave 98. A single stray byte is covered by the mark, so that case has no
    // line about cutting.
    static const std::vector<Mend> mends{
        {"a first run killed right after creating the file", 0,
         "built a valid empty table in place of the 0 bytes of one whose building was cut short\n"},
        {"a first run killed after the header", 0,
         "built a valid empty table in place of the 32 bytes of one whose building was cut short\n"},
        {"a first run killed after seven descriptors", 0,
         "built a valid empty table in place of the 256 bytes of one whose building was cut short\n"},
        {"a first run killed before the terminator", 0,
         "built a valid empty table in place of the 480 bytes of one whose building was cut short\n"},
        {"a first run killed before the end mark", 0, "wrote the end mark at byte 481\n"},
        {"an append killed inside its record", 3,
         "wrote the end mark at byte 2224\ncut off the 298 bytes after it, which were no whole record\n"},
        {"a copy cut after the last record", 3, "wrote the end mark at byte 2224\n"},
        {"a copy cut inside the end mark", 3, "wrote the end mark at byte 2224\n"},
        {"a copy cut inside the second record", 1,
         "lowered the header's record count from 3 to 1, the whole records the file holds\n"
         "wrote the end mark at byte 1062\ncut off the 98 bytes after it, which were no whole record\n"},
        {"a count above the records before an end mark", 3,
         "lowered the header's record count from 4 to 3, the whole records the file holds\n"},
    };
    return mends;
}

const Damage& DamageNamed(std::string_view name) {
    for (const Damage& damage : Damages()) {
        // Compares text, not pointers, because name is a string_view.
        if (damage.name == name)
            return damage;
    }
    // A misspelt name in a test's list stops that test with an exception instead of silently
    // skipping the case.
    throw std::logic_error("no damage named " + std::string(name));
}

// check's findings as repair lists them: without check's summary line.
std::string Findings(const std::string& report) {
    // Starts the search just before the final newline, so it finds the newline that ends the line
    // before the summary. For "A\nB\n1 problem\n" the result is "A\nB\n". A report of one line has
    // no such newline and gives an empty string.
    const std::size_t last = report.rfind('\n', report.size() - 2);
    return last == std::string::npos ? "" : report.substr(0, last + 1);
}

TEST_F(AdminCheck, RepairMendsWhatACrashOrACutCopyLeaves) {
    for (const Mend& mend : Mends()) {
        SCOPED_TRACE(mend.damage);
        const Damage& damage = DamageNamed(mend.damage);
        const std::string damaged = damage.table();
        Install(damaged);
        // Without this the second round would fail, as repair takes no existing file for its copy.
        std::filesystem::remove(Backup());
        const AdminResult run = Admin({"repair", "--backup", Backup().string()});
        EXPECT_EQ(run.output, "copied the table to " + Backup().string() + "\n" +
                                  Findings(damage.report) + mend.done + "the table is sound\n");
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(run.exitCode, 0);
        // The copy must hold the table as it was before any mending, or the operator could not go
        // back.
        EXPECT_EQ(ReadFileBytes(Backup()), damaged);
        struct stat status {};
        ASSERT_EQ(::stat(Backup().c_str(), &status), 0);
        // Records hold visitors' passwords, so the copy must not be readable by other accounts.
        EXPECT_TRUE(CreatedForOwnerOnly(status.st_mode)) << std::oct << status.st_mode;
        const std::string repaired = ReadFileBytes(TableBytes());
        if (mend.records == 0) {
            // Compares from byte 4 on, leaving out the version byte and the three date bytes,
            // since the date depends on the day each table was written.
            EXPECT_EQ(repaired.substr(4), EmptyTable().substr(4));
        }
        // The date is checked only where repair built a new table or lowered the count. Where it
        // just wrote an end mark, the date is left unexamined.
        if (std::string(mend.done).starts_with("built") ||
            std::string(mend.done).starts_with("lowered")) {
            EXPECT_TRUE(DatedToday(repaired)) << "the date of the last update";
        }
        // Must follow the checks above, since it signs the book and so changes the table; the next
        // round installs a new one.
        ExpectAcceptedEverywhere(dir_.path(), mend.records);
        // A failed ASSERT inside the helper returns only from the helper, so the loop has to look
        // for failures itself to stop at the first broken case.
        if (HasFailure())
            return;
    }
}

// A first run writes the header, then each descriptor, the terminator and
// the end mark, each in a write of its own: killed before any of them, it
// leaves the empty table up to there, and repair finishes it.
TEST_F(AdminCheck, RepairFinishesAFirstRunKilledAtAnyWrite) {
    std::vector<std::size_t> cuts;
    // The header and each of the 14 descriptors take 32 bytes, so multiples of 32 from 0 to 480
    // are the ends of those writes. 480 is the file without its terminator, and 481, added below,
    // the file without its end mark.
    for (std::size_t length = 0; length <= 480; length += 32) cuts.push_back(length);
    cuts.push_back(481);
    for (std::size_t length : cuts) {
        SCOPED_TRACE("cut after " + std::to_string(length) + " bytes");
        Install(FirstRunCut(length));
        std::filesystem::remove(Backup());
        const AdminResult check = Admin({"check"});
        // Only the ending is compared, because the offset and wording of the finding change with
        // the cut.
        EXPECT_TRUE(check.output.ends_with("1 problem; repair mends it\n")) << check.output;
        EXPECT_EQ(check.exitCode, 1);
        const AdminResult repair = Admin({"repair", "--backup", Backup().string()});
        EXPECT_TRUE(repair.output.ends_with("the table is sound\n")) << repair.output;
        EXPECT_EQ(repair.exitCode, 0);
        EXPECT_EQ(ReadFileBytes(TableBytes()).substr(4), EmptyTable().substr(4));
        ExpectAcceptedEverywhere(dir_.path(), 0);
        if (HasFailure())
            return;
    }
}

// The table fuzzer's kept inputs, every one a table file that once took the
// store somewhere new: check answers each with a report and changes
// nothing; what it calls sound the store and dbfread open; and where it
// says repair mends every problem, repair leaves a table all three accept.
TEST_F(AdminCheck, ChecksAndMendsEveryTableTheFuzzerKept) {
    const std::filesystem::path corpus =
        std::filesystem::path(MARROWBY_SOURCE_DIR) / "fuzz/corpus/table_file";
    int mended = 0;
    // Files come in no fixed order; the trace above each failure names the input it belongs to.
    for (const auto& input : std::filesystem::directory_iterator(corpus)) {
        SCOPED_TRACE(input.path().filename().string());
        const std::string table = ReadFileBytes(input.path());
        Install(table);
        std::filesystem::remove(Backup());
        const AdminResult check = Admin({"check"});
        EXPECT_EQ(check.error, "");
        EXPECT_EQ(ReadFileBytes(TableBytes()), table);
        // For a table called sound the claim is tested on both readers, and repair is not run.
        if (check.exitCode == 0) {
            EXPECT_TRUE(guestbook::ReadThroughStore(dir_.path()).opened);
            EXPECT_TRUE(guestbook::ReadThroughDbfread(TableBytes()).opened);
            continue;
        }
        // Anything but 0 or 1 means check did not get as far as a report, so the rest of the round
        // would have nothing to go by.
        ASSERT_EQ(check.exitCode, 1) << check.output;
        // True only when repair mends every problem. A partial summary such as "4 problems; repair
        // mends 1 of them" ends in "1 of them" and matches neither form.
        const bool mendable = check.output.ends_with("repair mends it\n") ||
                              check.output.ends_with("repair mends them\n");
        const AdminResult repair = Admin({"repair", "--backup", Backup().string()});
        EXPECT_EQ(repair.exitCode, mendable ? 0 : 1) << repair.output;
        // The copy is made before repair knows whether it can mend anything, so it is expected for
        // unmendable tables too.
        EXPECT_EQ(ReadFileBytes(Backup()), table);
        if (!mendable) {
            EXPECT_EQ(ReadFileBytes(TableBytes()), table);
            continue;
        }
        ++mended;
        EXPECT_EQ(Admin({"check"}).exitCode, 0);
        EXPECT_TRUE(guestbook::ReadThroughStore(dir_.path()).opened);
        const TableContents theirs = guestbook::ReadThroughDbfread(TableBytes());
        EXPECT_TRUE(theirs.opened) << theirs.failure;
        EXPECT_EQ(theirs.records, guestbook::ReadThroughStore(dir_.path()).records);
    }
    // Keeps the test from passing without ever having exercised the mending branch.
    EXPECT_GT(mended, 0);
}

// Repair runs while visitors sign: under the header lock it sees the table
// between appends only, so it mends the missing end mark before the first
// append or finds nothing to mend after one, and no entry is lost or torn.
TEST_F(AdminCheck, RepairWhileVisitorsSignLosesNoEntry) {
    // Three whole records with no end mark: the first signer and the first repair both want to
    // write at byte 2224, which is the race being tested.
    Install(Cut(Book(Signed), SignedEnd));
    constexpr int Signers = 8;
    constexpr int SigningsEach = 3;
    std::mutex mutex;
    std::vector<std::string> signedNames;
    // Faults found in the threads are collected here and reported after the joins, from the test's
    // own thread.
    std::vector<std::string> faults;
    // Atomic because the repairing thread reads it while this thread clears it.
    std::atomic<bool> visitorsSigning = true;
    std::thread repairer([&] {
        // Runs at least twice even if all visitors finish first, so there is also a repair of an
        // already mended table.
        for (int run = 0; visitorsSigning || run < 2; ++run) {
            // A new name for every run, since repair refuses a path that already exists.
            const std::filesystem::path backup =
                dir_.path() / ("backup-" + std::to_string(run) + ".DBF");
            const AdminResult repair = Admin({"repair", "--backup", backup.string()});
            // Failing to get the header lock in time is a proper outcome with this many writers;
            // any other failure is a fault.
            if (repair.exitCode != 0 &&
                repair.error.find("header lock was not free") == std::string::npos) {
                std::lock_guard lock(mutex);
                faults.push_back("repair: " + repair.output + repair.error);
            }
        }
    });
    std::vector<std::thread> signers;
    for (int signer = 1; signer <= Signers; ++signer) {
        signers.emplace_back([&, signer] {
            for (int signing = 1; signing <= SigningsEach; ++signing) {
                // Signer and signing number make every name unique, so an entry can be looked for
                // by name afterwards.
                const guestbook::Entry entry{
                    .name = "Signer " + std::to_string(signer) + "-" + std::to_string(signing),
                    .password = "pw"};
                const CgiResult run = guestbook::SignBook(dir_.path(), entry);
                // Taken only after the signing has finished. Holding it during SignBook would make
                // the visitors take turns and remove the overlap the test needs.
                std::lock_guard lock(mutex);
                const std::string status = guestbook::StatusLineOf(run.output);
                // Only Ready counts as signed. The two statuses let through below mean the entry
                // was turned away under contention, and the final count then expects it to be
                // absent.
                if (status == "Ready") {
                    signedNames.push_back(entry.name);
                } else if (status != "File Record Lock Error Has Occured" &&
                           status != "File Record Read Error") {
                    faults.push_back(entry.name + " got the status \"" + status + "\"");
                }
            }
        });
    }
    // The order matters: repairs must go on until the last visitor is done, so the flag is cleared
    // only after these joins. Once the repairer has joined too, the shared lists can be read
    // without the mutex.
    for (std::thread& thread : signers) thread.join();
    visitorsSigning = false;
    repairer.join();
    for (const std::string& fault : faults) ADD_FAILURE() << fault;
    // If every signing had been turned away, the checks below would prove nothing.
    EXPECT_GT(signedNames.size(), 0u);
    // The total must match exactly: with all 24 signings accepted it is 3 + 24 = 27. A lost entry
    // makes it too low, and a refused entry that was written after all makes it too high.
    EXPECT_EQ(Admin({"check"}).output,
              "sound: " + Records(Signed + static_cast<std::uint32_t>(signedNames.size())) + "\n");
    const TableContents ours = guestbook::ReadThroughStore(dir_.path());
    ASSERT_TRUE(ours.opened) << ours.failure;
    for (const std::string& name : signedNames) {
        EXPECT_EQ(std::count_if(ours.records.begin(), ours.records.end(),
                                [&](const guestbook::TableRecord& record) {
                                    // Index 2 is NAME, the third column. Counting to exactly one
                                    // catches an entry written twice as well as a lost one.
                                    return record.values[2] == name;
                                }),
                  1)
            << name;
    }
    const TableContents theirs = guestbook::ReadThroughDbfread(TableBytes());
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    EXPECT_EQ(theirs.records, ours.records);
}

// Copies cut anywhere and counts set to anything, as a failing disk or a
// hand edit leaves them: whatever check says repair mends, repair mends,
// into a table the store and dbfread open; anything else it leaves as it was.
TEST_F(AdminCheck, RepairMendsExactlyWhatCheckSaysItMends) {
    // A fixed seed repeats the same cuts and counts on every run with the same standard library,
    // so a failing round can be run again.
    std::mt19937 random(20261224);
    const std::string book = Book(4);
    // Both ends are included, so an empty file and the uncut book can come up.
    std::uniform_int_distribution<std::size_t> cut(0, book.size());
    // Goes below and above the four records of the book, giving counts that are too low, right and
    // too high.
    std::uniform_int_distribution<std::uint32_t> count(0, 8);
    int mended = 0;
    for (int round = 0; round < 60; ++round) {
        std::string table = Cut(book, cut(random));
        // Bytes 4 to 7 must exist before a count can be set. Every third round keeps the book's
        // own count of 4, as a plain cut copy would.
        if (table.size() >= 8 && round % 3 != 0)
            table = WithCount(table, round % 10 == 1 ? 0xFFFFFFFFu : count(random));
        // Only the lowest byte of the count is shown. That is enough for 0 to 8, and the largest
        // count appears as 255.
        SCOPED_TRACE(
            std::to_string(table.size()) + " bytes, count " +
            (table.size() >= 8 ? std::to_string(static_cast<std::uint8_t>(table[4])) : "none"));
        Install(table);
        std::filesystem::remove(Backup());
        const AdminResult check = Admin({"check"});
        const bool mendable = check.output.ends_with("repair mends it\n") ||
                              check.output.ends_with("repair mends them\n");
        const AdminResult repair = Admin({"repair", "--backup", Backup().string()});
        EXPECT_EQ(ReadFileBytes(Backup()), table);
        if (check.exitCode == 0 || !mendable) {
            // With nothing mended repair returns what check did: 0 for a sound table, 1 while
            // problems remain.
            EXPECT_EQ(repair.exitCode, check.exitCode) << repair.output;
            // Where it mends some problems and not others, the table changes.
            if (check.output.find("; repair mends ") == std::string::npos) {
                EXPECT_EQ(ReadFileBytes(TableBytes()), table);
            }
            continue;
        }
        ++mended;
        EXPECT_EQ(repair.exitCode, 0) << check.output << repair.output;
        EXPECT_EQ(Admin({"check"}).exitCode, 0);
        const TableContents ours = guestbook::ReadThroughStore(dir_.path());
        EXPECT_TRUE(ours.opened) << ours.failure;
        const TableContents theirs = guestbook::ReadThroughDbfread(TableBytes());
        EXPECT_TRUE(theirs.opened) << theirs.failure;
        EXPECT_EQ(theirs.records, ours.records);
        if (HasFailure())
            return;
    }
    // Asks for a fair share of the 60 rounds, so that a check which hardly ever promised a repair
    // would be noticed.
    EXPECT_GT(mended, 10);
}

// Covers damage that repair must leave to a person. It still makes the copy and lists the
// findings, but it returns 1 and the table keeps every byte.
TEST_F(AdminCheck, RepairLeavesWhatItCannotMendAndSaysWhy) {
    const std::vector<std::pair<const char*, const char*>> unmendable{
        {"a flag byte that is neither", "1 problem remains; check lists it"},
        {"UTF-8 in a comment", "1 problem remains; check lists it"},
        {"a memo table's version byte", "2 problems remain; check lists them"},
        {"two records past the count", "1 problem remains; check lists it"},
    };
    for (const auto& [name, remains] : unmendable) {
        SCOPED_TRACE(name);
        const Damage& damage = DamageNamed(name);
        const std::string damaged = damage.table();
        Install(damaged);
        std::filesystem::remove(Backup());
        const AdminResult run = Admin({"repair", "--backup", Backup().string()});
        std::string left;
        const std::string findings = Findings(damage.report);
        // Walks the findings line by line and puts the prefix before each, so the memo table's two
        // problems give two prefixed lines. Findings is empty or ends in a newline, so find
        // succeeds on every pass and the loop moves forward.
        for (std::size_t at = 0; at < findings.size();) {
            const std::size_t end = findings.find('\n', at) + 1;
            left += "left as it is: " + findings.substr(at, end - at);
            at = end;
        }
        EXPECT_EQ(
            run.output,
            "copied the table to " + Backup().string() + "\n" + left +
                "repair mends only a table whose building was cut short, a missing end mark and a "
                "count above the records the file holds; the problems left need a person, with check "
                "and the copy to go by\nnothing to mend\n" +
                remains + "\n");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(ReadFileBytes(TableBytes()), damaged);
        EXPECT_EQ(ReadFileBytes(Backup()), damaged);
    }
}

// The table carries a whole fourth record past its count of 3. That is only a note, so repair must
// neither raise the count to take the record in nor cut it off. The note appears without the
// prefix used for problems left alone.
TEST_F(AdminCheck, RepairOfASoundTableChangesNothing) {
    Install(WithCount(Book(4), 3));
    const AdminResult run = Admin({"repair", "--backup", Backup().string()});
    EXPECT_EQ(run.output, "copied the table to " + Backup().string() + "\n" +
                              Findings(DamageNamed("an append killed after its end mark").report) +
                              "nothing to mend\nthe table is sound\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(TableBytes()), WithCount(Book(4), 3));
}

// Uses the case needing all three steps, lowering the count, writing the mark and cutting the
// rest, so that each has its "would" form checked. The output ends without a verdict on the table,
// since nothing was mended.
TEST_F(AdminCheck, DryRunSaysWhatRepairWouldDoAndWritesNothing) {
    const std::string damaged = DamageNamed("a copy cut inside the second record").table();
    Install(damaged);
    const AdminResult run = Admin({"repair", "--dry-run", "--backup", Backup().string()});
    EXPECT_EQ(
        run.output,
        "would copy the table to " + Backup().string() + "\n" +
            Findings(DamageNamed("a copy cut inside the second record").report) +
            "would lower the header's record count from 3 to 1, the whole records the file holds\n"
            "would write the end mark at byte 1062\n"
            "would cut off the 98 bytes after it, which were no whole record\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ReadFileBytes(TableBytes()), damaged);
    // symlink_status looks at the path itself, so even a dangling link left there would count as
    // existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Backup())));
}

TEST_F(AdminCheck, RepairWaitsForTheHeaderLockAndGivesUpUnchanged) {
    const std::string damaged = Cut(Book(Signed), SignedEnd);
    Install(damaged);
    const HeldLock header(TableBytes(), 0, 32);
    ASSERT_TRUE(header.held());
    const auto start = std::chrono::steady_clock::now();
    const AdminResult run = Admin({"repair", "--backup", Backup().string()});
    // Slightly less than the 3 seconds in the message, to leave room for timer differences. A
    // repair that gave up at once would fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(
        run.error,
        "marrowby-admin: the table's header lock was not free within 3 seconds (another run is writing); "
        "nothing was changed, try again\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(TableBytes()), damaged);
    // Shows that the lock comes before the copy: a repair that never got the lock leaves no backup
    // behind, so the same command can be run again.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Backup())));
}

TEST_F(AdminCheck, RepairNeverWritesOverAFileOrThroughALink) {
    // The damage is one repair can mend, so an unchanged table at the end shows that the refusal
    // stopped it and not a lack of work.
    const std::string damaged = Cut(Book(Signed), SignedEnd);
    const std::filesystem::path elsewhere = dir_.path() / "elsewhere";
    struct Case {
        const char* name;
        // Puts the obstacle at the backup path. Run only after both paths have been cleared.
        std::function<void()> plant;
    };
    const std::vector<Case> cases{
        {"a file", [&] { WriteFileBytes(Backup(), "keep me"); }},
        {"a link to a file",
         [&] {
             WriteFileBytes(elsewhere, "keep me");
             std::filesystem::create_symlink(elsewhere, Backup());
         }},
        {"a dangling link", [&] { std::filesystem::create_symlink(elsewhere, Backup()); }},
        {"a directory", [&] { std::filesystem::create_directory(Backup()); }},
    };
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.name);
        Install(damaged);
        // remove_all because an earlier case may have left a directory; a link is removed itself,
        // not the file it points to.
        std::filesystem::remove_all(Backup());
        // The dangling link depends on this: with the file from the case before still there, the
        // link would have a target.
        std::filesystem::remove(elsewhere);
        planted.plant();
        const AdminResult run = Admin({"repair", "--backup", Backup().string()});
        EXPECT_EQ(run.error, "marrowby-admin: \"" + Backup().string() +
                                 "\" already exists; repair writes its copy only to a new file\n");
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(ReadFileBytes(TableBytes()), damaged);
        // In the dangling case this file should not exist at all. Had repair created it through
        // the link, it would hold a table and fail the comparison.
        if (std::filesystem::exists(elsewhere)) {
            EXPECT_EQ(ReadFileBytes(elsewhere), "keep me");
        }
        // Does not follow links, so only the plain-file case is compared here; links and the
        // directory are passed over.
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(Backup()))) {
            EXPECT_EQ(ReadFileBytes(Backup()), "keep me");
        }
    }
}

TEST_F(AdminCheck, RepairChangesNothingWhenTheCopyCannotBeMade) {
    const std::string damaged = Cut(Book(Signed), SignedEnd);
    Install(damaged);
    // The parent directory is missing, so creating the copy fails although the path itself is
    // free. Repair has to stop there, since the copy is the only way back once the table changes.
    const std::filesystem::path backup = dir_.path() / "no-such-directory" / "copy.DBF";
    const AdminResult run = Admin({"repair", "--backup", backup.string()});
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error,
              "marrowby-admin: \"" + backup.string() +
                  "\" cannot be created: No such file or directory; the table was not changed\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(ReadFileBytes(TableBytes()), damaged);
}

TEST_F(AdminCheck, UsageErrorsWriteNothing) {
    const std::string damaged = Cut(Book(Signed), SignedEnd);
    struct Case {
        std::vector<std::string> words;
        // Just the middle of the error text; the program name before it and the help hint after it
        // are added in the comparison.
        std::string message;
    };
    const std::string backup = Backup().string();
    const std::vector<Case> cases{
        {{"repair"},
         "repair: needs --backup PATH: the table is copied there before anything changes"},
        {{"repair", "--dry-run"},
         "repair: needs --backup PATH: the table is copied there before anything changes"},
        {{"repair", "--backup"}, "repair: --backup needs a value"},
        {{"repair", "--backup="},
         "repair: needs --backup PATH: the table is copied there before anything changes"},
        {{"repair", "--backup", backup, "--force"}, "repair: unknown option --force"},
        {{"repair", "--backup", backup, "now"}, "repair: takes no arguments, not \"now\""},
        {{"repair", "--dry-run=yes", "--backup", backup}, "repair: --dry-run takes no value"},
        {{"check", "all"}, "check: takes no arguments, not \"all\""},
        {{"check", "--quick"}, "check: unknown option --quick"},
    };
    for (const Case& usage : cases) {
        // Some cases have a single word, so the second is looked at only if it is there.
        SCOPED_TRACE(usage.words[0] + " " + (usage.words.size() > 1 ? usage.words[1] : ""));
        Install(damaged);
        const AdminResult run = Admin(usage.words);
        EXPECT_EQ(run.error, "marrowby-admin: " + usage.message + "\n(marrowby-admin TABLE " +
                                 usage.words[0] + " --help tells how to use it)\n");
        EXPECT_EQ(run.output, "");
        // Wrong usage returns 2, apart from the 1 for a damaged table or a failed repair, so a
        // script can tell them apart.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(ReadFileBytes(TableBytes()), damaged);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Backup())));
    }
}

// A link and a missing path must be refused by check and repair alike, before any copy is made.
TEST_F(AdminCheck, ABadTableIsRefusedAndNothingIsWritten) {
    const std::filesystem::path target = dir_.path() / "real.DBF";
    // The table is written beside the usual path and a link put in its place, so Install, which
    // writes to that path, is not used here. Its missing end mark gives repair something it would
    // mend if it followed the link.
    WriteFileBytes(target, Cut(Book(Signed), SignedEnd));
    std::filesystem::create_symlink(target, TableBytes());
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"check"},
          std::vector<std::string>{"repair", "--backup", Backup().string()}}) {
        SCOPED_TRACE(words[0]);
        const AdminResult linked = Admin(words);
        EXPECT_EQ(linked.error, "marrowby-admin: \"" + TableBytes().string() +
                                    "\" is a symbolic link; give the path of the table itself\n");
        EXPECT_EQ(linked.exitCode, 1);
        // Admin always names the fixture's own table, so the command line for the missing file is
        // put together here, path first and then the same words.
        const AdminResult missing = RunAdmin([&] {
            std::vector<std::string> all{(dir_.path() / "missing.DBF").string()};
            all.insert(all.end(), words.begin(), words.end());
            return all;
        }());
        EXPECT_EQ(
            missing.error,
            "marrowby-admin: \"" + (dir_.path() / "missing.DBF").string() +
                "\" does not exist (the tool never creates a table; the guestbook creates it on "
                "its first run)\n");
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_EQ(missing.output, "");
    }
    EXPECT_EQ(ReadFileBytes(target), Cut(Book(Signed), SignedEnd));
    // Naming a missing table must not bring it into being, not even through repair, which can
    // build an empty table in place of a cut one.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "missing.DBF"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Backup())));
}

}  // namespace
