// The search's scan through a stretch of records, held against the
// comparison the search makes of one record read on its own.
#include "store/field_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "commands/locate_command.h"
#include "store/dbase_record.h"
#include "store/record_stretch.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

constexpr std::size_t RecordLength = 581;

// Every match of the stretch, first to last, as FirstMatch hands them over.
std::vector<std::size_t> MatchesForward(const FieldScan& scan, const std::string& records,
                                        std::size_t count) {
    std::vector<std::size_t> found;
    for (std::size_t at = scan.FirstMatch(records.data(), count); at != FieldScan::NoMatch;
         at = scan.FirstMatch(records.data(), count, at + 1)) {
        found.push_back(at);
    }
    return found;
}

// The same as LastMatch hands them over, turned round.
std::vector<std::size_t> MatchesBackward(const FieldScan& scan, const std::string& records,
                                         std::size_t count) {
    std::vector<std::size_t> found;
    for (std::size_t at = scan.LastMatch(records.data(), count); at != FieldScan::NoMatch;
         at = scan.LastMatch(records.data(), at)) {
        found.push_back(at);
    }
    std::reverse(found.begin(), found.end());
    return found;
}

class FieldScanTest : public testing::Test {
  protected:
    void SetUp() override {
        DefineTable(table_, table_.files);
        table_.recordLength = RecordLength;
    }

    // The table whose field table and record length the scans are laid out by.
    Table table_;

    static LocateRequestValues Request(std::uint16_t field, const std::string& value,
                                       std::uint16_t mode) {
        LocateRequestValues request;
        request.fieldNumber = field;
        request.matchMode = mode;
        std::copy(value.begin(), value.end(), request.searchValue.begin());
        return request;
    }

    // The record as a search that reads it alone takes it and compares it.
    bool MatchesReadAlone(const char* record, const LocateRequestValues& request) {
        std::copy_n(record, RecordLength, table_.stored.begin());
        table_.storedBytes = RecordLength;
        GuestEntry entry;
        entry.deletionFlag = static_cast<signed char>(record[0]);
        TakeRecordValues(table_, entry);
        return entry.deletionFlag != DeletedRecordFlag && FieldMatches(entry, request) != 0;
    }

    FieldScan ScanFor(const LocateRequestValues& request) {
        return FieldScan(StretchLayout(table_, request.fieldNumber), request.searchText(),
                         request.matchMode);
    }

    // A live record of blanks with one field's bytes set from its start.
    std::string RecordWith(std::uint16_t field, const std::string& bytes) {
        std::string record(RecordLength, ' ');
        record.replace(StretchLayout(table_, field).valueOffset, bytes.size(), bytes);
        return record;
    }
};

// A value's first letter in either case, under each mode, against NAME.
TEST_F(FieldScanTest, FirstLettersOfEitherCase) {
    struct Case {
        const char* name;
        const char* value;
        std::uint16_t mode;
        bool matches;
    };
    const Case cases[] = {
        {"Smith", "smith", ContainsIgnoringCase, true},
        {"smith", "smith", ContainsIgnoringCase, true},
        {"Mr SMITH", "smith", ContainsIgnoringCase, true},
        {"Smith", "Smith", ContainsIgnoringCase, false},  // an unlowered value finds nothing
        {"Smith", "Smith", ContainsWithCase, true},
        {"smith", "Smith", ContainsWithCase, false},
        {"Mr Smith", "smith", ContainsWithCase, false},
        {"smith", "SMITH", EqualsIgnoringCase, true},
        {"Smith", "sMITH", EqualsIgnoringCase, true},
        {"Smithy", "smith", EqualsIgnoringCase, false},
        {"Smith", "Smith", EqualsWithCase, true},
        {"smith", "Smith", EqualsWithCase, false},
        {"42 Smith", "42 smith", ContainsIgnoringCase, true},
        {"Smith", "Smith", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.value + " mode " + std::to_string(c.mode));
        const LocateRequestValues request = Request(NameField, c.value, c.mode);
        const std::string record = RecordWith(NameField, c.name);
        EXPECT_EQ(ScanFor(request).FirstMatch(record.data(), 1) == 0, c.matches);
        EXPECT_EQ(MatchesReadAlone(record.data(), request), c.matches);
    }
}

// The start of a value at the end of one field or record and its rest at
// the start of the next never make a match; a value that ends on the last
// byte of the stretch does.
TEST_F(FieldScanTest, MatchesStayInsideTheFieldAndTheStretch) {
    std::string split = RecordWith(NameField, std::string(38, 'x') + "sm");
    split.replace(StretchLayout(table_, AddressField).valueOffset, 3, "ith");
    EXPECT_EQ(
        ScanFor(Request(NameField, "smith", ContainsIgnoringCase)).FirstMatch(split.data(), 1),
        FieldScan::NoMatch);

    // Records of one five-byte value after the flag byte, laid end to end.
    const RecordLayout tight{6, 1, 5};
    const std::string acrossRecords = " xxxsm ithxx";
    const FieldScan smith(tight, "smith", ContainsIgnoringCase);
    EXPECT_EQ(smith.FirstMatch(acrossRecords.data(), 2), FieldScan::NoMatch);
    EXPECT_EQ(smith.LastMatch(acrossRecords.data(), 2), FieldScan::NoMatch);

    // Sized to the byte, so a read past the end shows under the sanitizers.
    const std::string atTheEnd = " xxxxx Smith";
    const std::vector<char> exact(atTheEnd.begin(), atTheEnd.end());
    EXPECT_EQ(smith.FirstMatch(exact.data(), 2), 1u);
    EXPECT_EQ(smith.LastMatch(exact.data(), 2), 1u);
    EXPECT_EQ(FieldScan(tight, "Smith", EqualsWithCase).FirstMatch(exact.data(), 2), 1u);
}

// Random tables and values: the scan finds exactly the records a search
// reading each record alone finds, in order both ways. The bytes are few
// and alike, so matches, near misses, blanks inside and at the end, NULs,
// deleted records and bytes from the upper half all come up often.
TEST_F(FieldScanTest, AgreesWithTheRecordByRecordComparisonOnRandomTables) {
    std::mt19937 random(20261224);
    const std::string alphabet = "aAbBsSmMiI  tT.1\xe9";
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n)(random);
    };
    auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[pick(alphabet.size() - 1)];
        return text;
    };
    const std::uint16_t modes[] = {0, 0, 0, 1, 2, 3, 9};
    std::size_t compared = 0;
    std::size_t matched = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        const auto field = static_cast<std::uint16_t>(pick(LastSearchableField));
        const RecordLayout layout = StretchLayout(table_, field);
        const std::size_t count = 1 + pick(24);
        std::string records;
        for (std::size_t r = 0; r < count; ++r) {
            std::string record = randomText(RecordLength);
            record[0] = "  * x"[pick(4)];
            // Mostly a short value and blanks, as the table holds them.
            const std::size_t used = pick(layout.valueLength);
            std::fill_n(record.begin() + layout.valueOffset + used, layout.valueLength - used, ' ');
            if (pick(20) == 0)
                record[layout.valueOffset + pick(layout.valueLength - 1)] = '\0';
            records += record;
        }
        const std::uint16_t mode = modes[pick(std::size(modes) - 1)];
        std::string value;
        if (pick(3) != 0) {
            // A piece of some record's value, its case changed here and there.
            const std::size_t from = layout.valueOffset + pick(count - 1) * RecordLength;
            const std::size_t start = pick(layout.valueLength - 1);
            value = records.substr(
                from + start, 1 + pick(std::min<std::size_t>(layout.valueLength - start - 1, 12)));
            for (char& c : value) {
                if (pick(4) == 0)
                    c = static_cast<char>(c ^ 0x20);
            }
        } else {
            value = randomText(1 + pick(3));
        }
        value = value.substr(0, value.find('\0'));
        if (value.empty())
            continue;
        if (mode == ContainsIgnoringCase && pick(5) != 0) {
            for (char& c : value) c = LowerAsciiLetter(c);
        }
        const LocateRequestValues request = Request(field, value, mode);
        std::vector<std::size_t> expected;
        for (std::size_t r = 0; r < count; ++r) {
            if (MatchesReadAlone(records.data() + r * RecordLength, request))
                expected.push_back(r);
        }
        SCOPED_TRACE("trial " + std::to_string(trial) + ", field " + std::to_string(field) +
                     ", mode " + std::to_string(mode) + ", value \"" + value + "\"");
        const FieldScan scan = ScanFor(request);
        ASSERT_EQ(MatchesForward(scan, records, count), expected);
        ASSERT_EQ(MatchesBackward(scan, records, count), expected);
        compared += count;
        matched += expected.size();
    }
    // The cases were worth comparing: many records, and matches among them.
    EXPECT_GT(compared, 40000u);
    EXPECT_GT(matched, 2000u);
}

}  // namespace
