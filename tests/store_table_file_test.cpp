// The table file byte for byte: a new table, appends, rewrites in place,
// the values as stored and as read back, and the tables the store refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/local_clock.h"
#include "store/dbase_record.h"
#include "tests/store_table_bytes.h"

namespace {

using table_bytes::Values;

// The values stand in column order. Ann fills every column, fits each width and has no outer
// blanks or dropped characters, so she must read back exactly as written. Bob and Cyd leave
// columns empty, which are stored as blanks.
const Values Ann{"2026/07/04",   "09:05:30",
                 "Ann Example",  "1 Main Street",
                 "Springfield",  "IL",
                 "USA",          "62701",
                 "555-0100",     "ann@example.org",
                 "555-0101",     "http://example.org/ann",
                 "Lovely site!", "secret"};
const Values Bob{"2026/07/05", "10:00:00", "Bob", "", "", "", "", "", "", "", "", "", "Hi", "pw"};
const Values Cyd{"2026/07/06", "11:00:00", "Cyd", "", "", "", "", "", "", "", "", "", "", "x"};

// Gives the three date bytes as the header holds them, from the real clock, because these tests
// run the store inside the test process without a pinned time. A date in 2026 gives 126 as its
// first byte.
std::string TodayInHeader() {
    const LocalTime now = GetLocalTime();
    const int year = now.year - 1900;
    return {static_cast<char>(year), static_cast<char>(now.month), static_cast<char>(now.day)};
}

// The header with its date bytes blanked out, for comparing files written
// on different days (a test running across midnight).
std::string WithoutDate(std::string table) {
    // Byte 0 is the version and bytes 1 to 3 are the date, so the record count from byte 4 on is
    // still compared.
    table.replace(1, 3, "???");
    return table;
}

class TableFile : public StoreTest {};

TEST_F(TableFile, FirstOpenCreatesTheEmptyTableOwnerOnly) {
    // The umask belongs to the whole process, so it is put back right after the open, before an
    // assertion can leave the test and pass it on to later ones.
    const mode_t previous = ::umask(0);
    const StoreResult opened = OpenTable(guest_, lockWait_);
    ::umask(previous);
    ASSERT_TRUE(Done(opened));
    EXPECT_EQ(guest_.recordCount, 0u);
    EXPECT_EQ(guest_.recordLength, 581u);
    EXPECT_EQ(guest_.dataStart, 481u);
    CloseTable(guest_);

    const std::string table = TableBytes();
    ASSERT_EQ(table.size(), table_bytes::EmptyTableSize);
    // The date is masked on both sides here and checked by itself on the next line, so a wrong
    // layout and a wrong date show up as separate failures.
    EXPECT_EQ(WithoutDate(table), WithoutDate(table_bytes::EmptyTable(0, 0, 0)));
    EXPECT_EQ(table.substr(1, 3), TodayInHeader());
    // The header and 14 descriptors of 32 bytes each end at 480, where the descriptors' closing 0D
    // stands. The end mark 0D 1A follows at 481, exactly where the first record will go.
    EXPECT_EQ(table.substr(480), "\x0D\x0D\x1A");

    // Not even with a umask of 0 does anybody but the owner get in.
    struct stat status {};
    ASSERT_EQ(::stat(TablePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The log exists although the open succeeded, because creating the table begins with a failed
    // open that is logged.
    ASSERT_EQ(::stat(LogPath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

TEST_F(TableFile, AppendsGrowTheFileByOneRecordAndMoveTheEndMark) {
    AppendEntry(guest_, Ann);
    std::string table = TableBytes();
    ASSERT_EQ(table.size(), 1064u);
    EXPECT_EQ(table.substr(481, 581), table_bytes::Record(' ', Ann));
    // The record took the place of the old end mark at 481, and a new mark follows it at 481 + 581
    // = 1062.
    EXPECT_EQ(table.substr(1062), table_bytes::EndMark);
    EXPECT_EQ(table_bytes::RecordCountIn(table), 1u);
    EXPECT_EQ(table.substr(1, 3), TodayInHeader());
    // AppendEntry has closed the table by now, yet the count stays readable in the Table.
    EXPECT_EQ(guest_.recordCount, 1u);

    AppendEntry(guest_, Bob);
    table = TableBytes();
    ASSERT_EQ(table.size(), 1064u + 581u);
    EXPECT_EQ(table.substr(481, 581), table_bytes::Record(' ', Ann));
    // The second record starts at 1062, over the previous end mark, and the mark moves on to 1062
    // + 581 = 1643.
    EXPECT_EQ(table.substr(1062, 581), table_bytes::Record(' ', Bob));
    EXPECT_EQ(table.substr(1643), table_bytes::EndMark);
    EXPECT_EQ(table_bytes::RecordCountIn(table), 2u);
    EXPECT_EQ(guest_.recordCount, 2u);
}

TEST_F(TableFile, RewriteInPlaceChangesOnlyThatRecord) {
    AppendEntry(guest_, Ann);
    AppendEntry(guest_, Bob);
    AppendEntry(guest_, Cyd);
    // An old last-update date, to show the rewrite leaves the header alone.
    std::string before = TableBytes();
    before.replace(1, 3, "\x60\x01\x02");
    WriteFileBytes(TablePath(), before);

    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    Values changed = Bob;
    // Index 12 is COMMENT, counted from 0 in column order.
    changed[12] = "Changed my mind";
    PutValues(entry_, changed);
    entry_.deletionFlag = DeletedRecordFlag;
    // Record numbers start at 1, so record 2 begins at 481 + 581. The rewrite takes its flag from
    // the entry, which marks the record deleted but leaves its bytes and the header's count in
    // place.
    ASSERT_TRUE(Done(RewriteRecord(guest_, 2, entry_)));
    CloseTable(guest_);

    std::string expected = before;
    expected.replace(481 + 581, 581, table_bytes::Record('*', changed));
    EXPECT_EQ(TableBytes(), expected);
}

TEST_F(TableFile, AppendNumbersTheRecordFromTheHeaderItLocked) {
    // This run opens the table while it is empty; another run appends two
    // entries before this run writes its own.
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    ASSERT_EQ(guest_.recordCount, 0u);
    // SetUp defines only guest_, so second_ has to be defined before it can be opened.
    DefineTable(second_, second_.files);
    AppendEntry(second_, Ann);
    AppendEntry(second_, Bob);

    PutValues(entry_, Cyd);
    entry_.deletionFlag = LiveRecordFlag;
    // The count read at the open is still 0 here. An append that trusted it would write at 481,
    // over Ann, and set the header's count to 1. The 3 expected below shows that the count was
    // taken from the file again.
    ASSERT_TRUE(Done(AppendRecord(guest_, entry_)));
    EXPECT_EQ(guest_.recordCount, 3u);
    CloseTable(guest_);

    const std::string table = TableBytes();
    ASSERT_EQ(table.size(), 481u + 3 * 581u + 2);
    EXPECT_EQ(table.substr(481, 581), table_bytes::Record(' ', Ann));
    EXPECT_EQ(table.substr(481 + 581, 581), table_bytes::Record(' ', Bob));
    EXPECT_EQ(table.substr(481 + 2 * 581, 581), table_bytes::Record(' ', Cyd));
    EXPECT_EQ(table_bytes::RecordCountIn(table), 3u);
}

TEST_F(TableFile, ReadingSeesOtherRunsAppendsAndCutsTrailingBlanks) {
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    DefineTable(second_, second_.files);
    AppendEntry(second_, Ann);
    // The open saw an empty table, so record 1 exists only for a read that looks at the file's
    // present count, which guest_ then takes over.
    ASSERT_TRUE(Done(ReadRecord(guest_, 1, entry_)));
    EXPECT_EQ(guest_.recordCount, 1u);
    EXPECT_EQ(entry_.deletionFlag, ' ');
    EXPECT_EQ(GetValues(entry_), Ann);
}

TEST_F(TableFile, StoredBytesAndWhatReadsBack) {
    struct Case {
        const char* what;
        std::string typed;
        std::string stored;  // the NAME column's 40 bytes, blanks cut
        std::string readBack;
    };
    // Some literals are split because a hex escape takes in every hex digit after it: without the
    // split, the e after \x7F would become part of the escape. The UTF-8 letter is two bytes, both
    // outside the kept range, so both go.
    const Case cases[] = {
        {"leading blanks skipped, | and ~ kept", "  Hello|World~", "Hello|World~", "Hello|World~"},
        {"0x20 to 0x7E kept", " !\"#$%&'09:;<=>?@AZ[\\]^_`az{|}~",
         "!\"#$%&'09:;<=>?@AZ[\\]^_`az{|}~", "!\"#$%&'09:;<=>?@AZ[\\]^_`az{|}~"},
        {"DEL dropped",
         "a}b~c|d\x7F"
         "e",
         "a}b~c|de", "a}b~c|de"},
        {"control characters dropped",
         "a\tb\nc\rd\x1B"
         "e",
         "abcde", "abcde"},
        {"Latin-1 and UTF-8 letters dropped",
         "M\xFC"
         "ller J\xC3\xBCrgen",
         "Mller Jrgen", "Mller Jrgen"},
        {"empty", "", "", ""},
        {"inner blanks kept", "Ann  Bee", "Ann  Bee", "Ann  Bee"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Values values = Ann;
        values[2] = c.typed;
        // Without the old file, each append creates a new table, and the value under test is
        // always in record 1 at 481.
        std::filesystem::remove(TablePath());
        AppendEntry(guest_, values);
        const std::string table = TableBytes();
        Values stored = Ann;
        stored[2] = c.stored;
        // The whole record is compared, so a dropped character must be made up with blanks inside
        // NAME and may not shift the columns after it.
        EXPECT_EQ(table.substr(481, 581), table_bytes::Record(' ', stored));
        ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
        ASSERT_TRUE(Done(ReadRecord(guest_, 1, entry_)));
        EXPECT_EQ(std::string(FieldValue(entry_, NameField)), c.readBack);
        CloseTable(guest_);
    }
}

TEST(FieldEncoding, FillsTheWidthWithKeptCharactersThenBlanks) {
    struct Case {
        const char* what;
        std::string value;
        std::uint16_t width;
        std::string encoded;  // the width bytes and what follows them
    };
    // The second case puts 10 dropped bytes before 300 kept ones and still gets 254 letters, so
    // the width counts only what is stored. In the padded case, Ann loses two leading blanks and
    // gains five trailing ones, and the NUL lands at index 8.
    const Case cases[] = {
        {"300 characters into COMMENT", std::string(300, 'c'), 254, std::string(254, 'c') + '\0'},
        {"dropped bytes do not count", std::string(10, '\x7F') + std::string(300, 'c'), 254,
         std::string(254, 'c') + '\0'},
        {"| } ~ kept", "|}~", 4, "|}~ " + std::string(1, '\0')},
        {"short value padded", "  Ann", 8, "Ann     " + std::string(1, '\0')},
        {"empty value: blanks and no NUL", "", 8, "        #"},
        {"only blanks", "   ", 4, "    " + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        std::array<char, 256> output{};
        // The filler tells written bytes from untouched ones. The byte just past the width becomes
        // NUL for a value that is not empty, even one of blanks alone, and stays # for an empty
        // one. Callers therefore need room for width + 1 bytes.
        output.fill('#');
        EXPECT_EQ(EncodeFieldValue(c.value.c_str(), output.data(), c.width), 1);
        EXPECT_EQ(std::string(output.data(), c.width + 1u), c.encoded) << c.what;
    }
}

// Passwords keep the range they were always stored in, so a password typed
// with "|", "}" or "~" still matches the one stored without them.
TEST(FieldEncoding, PasswordsKeepOnlyUpToTheOpeningBrace) {
    struct Case {
        const char* what;
        std::string value;
        std::string encoded;  // the 8 bytes and what follows them
    };
    // In the first case the four dropped bytes take no room, so a to h fill the 8 bytes and i and
    // j are cut. The brace at 0x7B is the last character kept.
    const Case cases[] = {
        {"| } ~ and DEL dropped without counting",
         "a|b}c~d\x7F"
         "efghij",
         "abcdefgh" + std::string(1, '\0')},
        {"0x20 to 0x7B kept", " !{`@[z", "!{`@[z  " + std::string(1, '\0')},
        {"upper half dropped", "p\xC3\xA4ss", "pss     " + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        std::array<char, 16> output{};
        output.fill('#');
        EXPECT_EQ(EncodePasswordValue(c.value.c_str(), output.data(), 8), 1);
        EXPECT_EQ(std::string(output.data(), 9), c.encoded) << c.what;
    }
}

TEST_F(TableFile, LeadingBlanksOfAStoredValueSurviveReading) {
    AppendEntry(guest_, Ann);
    std::string table = TableBytes();
    // NAME starts 19 bytes into the record, after the flag, 10 bytes of DATE and 8 of TIME. The
    // bytes are put in directly because the store skips leading blanks when it writes, so an
    // append could not produce this value.
    table.replace(481 + 19, 40, "  Ann" + std::string(35, ' '));
    WriteFileBytes(TablePath(), table);
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    ASSERT_TRUE(Done(ReadRecord(guest_, 1, entry_)));
    EXPECT_STREQ(FieldValue(entry_, NameField), "  Ann");
}

TEST_F(TableFile, RecordPastTheEndReadsAsEmptyValues) {
    AppendEntry(guest_, Ann);
    std::string table = TableBytes();
    table.resize(481 + 581);  // record 1 without the end mark behind it
    WriteFileBytes(TablePath(), table);
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    // Bob's values are put in first, so a read that left the entry untouched would not pass as
    // empty.
    PutValues(entry_, Bob);
    // Record 2 would begin exactly at the end of the file. Reading it counts as done, with a live
    // flag and empty values, and adds nothing to the file.
    ASSERT_TRUE(Done(ReadRecord(guest_, 2, entry_)));
    EXPECT_EQ(GetValues(entry_), Values{});
    EXPECT_EQ(entry_.deletionFlag, ' ');
    EXPECT_EQ(TableBytes(), table);
}

TEST_F(TableFile, LowerCaseAndLongerColumnNamesAreAccepted) {
    AppendEntry(guest_, Ann);
    std::string table = TableBytes();
    // Descriptor i starts at 32 + 32 * i with its name, which ends at a zero byte. Setting bit
    // 0x20 turns the capital letters into small ones.
    for (std::size_t i = 0; i < 14; ++i) {
        for (std::size_t at = 32 + 32 * i; table[at] != '\0'; ++at)
            table[at] = static_cast<char>(table[at] | 0x20);
    }
    // Offset 36 holds the first zero after the four letters of DATE, so the name grows by a letter
    // and the zeros after it still end it.
    table[32 + 4] = 'S';  // DATES for DATE
    WriteFileBytes(TablePath(), table);
    ASSERT_TRUE(Done(OpenTable(guest_, lockWait_)));
    ASSERT_TRUE(Done(ReadRecord(guest_, 1, entry_)));
    EXPECT_EQ(GetValues(entry_), Ann);
    EXPECT_EQ(Log().find("InCorrect"), std::string::npos);
}

TEST_F(TableFile, TablesThatAreNotOursAreRefusedAndLeftAsTheyWere) {
    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
    };
    // The PASSWORD descriptor starts at 32 + 13 * 32 = 448. Replacements have the length of what
    // they replace, so nothing else moves. Empty bytes mean that the file is cut to the given
    // length instead, here 20 bytes of a 32-byte header.
    const Case cases[] = {
        {"dBASE III with memo", 0, "\x83"},  {"FoxPro", 0, "\x30"},
        {"DATE column renamed", 32, "DATX"}, {"PASSWORD column renamed", 448, "PASSCODE"},
        {"too short for a header", 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(TablePath());
        AppendEntry(guest_, Ann);
        std::string table = TableBytes();
        if (c.bytes.empty()) {
            table.resize(c.at);
        } else {
            table.replace(c.at, c.bytes.size(), c.bytes);
        }
        WriteFileBytes(TablePath(), table);
        // Creating the table has already logged an entry, so the log is removed to leave only the
        // refusal in it.
        std::filesystem::remove(LogPath());

        EXPECT_EQ(Outcome(Logged(OpenTable(guest_, lockWait_))), "InCorrect Database File");
        EXPECT_FALSE(guest_.handle.IsOpen());
        EXPECT_EQ(TableBytes(), table);
        const std::string log = Log();
        const std::string tail =
            "\x0A\x0D" + TablePath().string() + "\x0A\x0DInCorrect Database File\x0A\x0D";
        EXPECT_TRUE(log.ends_with(tail)) << log;
        // Before the tail come 10 characters of date, a line end of 2 and 8 of time, 20 in all.
        // The exact size shows that the refusal logged a single entry.
        EXPECT_EQ(log.size(), 20 + tail.size());
    }
}

}  // namespace
