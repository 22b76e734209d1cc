// The held list's lines: what the guestbook writes, and what it and the
// operator's tool take from a file an editor or a crash may have left.
#include "store/held_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Ten digits are what the largest 32-bit number, 4294967295, needs, so with the line feed a plain
// line is 11 bytes for any record number.
TEST(HeldListLines, AreTenDigitsAndALineFeed) {
    EXPECT_EQ(HeldListLine(1), "0000000001\n");
    EXPECT_EQ(HeldListLine(581), "0000000581\n");
    EXPECT_EQ(HeldListLine(4294967295u), "4294967295\n");
}

TEST(HeldListLines, OnlyWholeRecordNumbersAreTaken) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::uint32_t> numbers;
    };
    // A number is taken whole or not at all: 4294967296 must give nothing rather than wrap round
    // to 0, and 00000000001 is refused for its eleventh digit although its value would be 1. Zero
    // is refused at any width, and duplicates stay in file order.
    const Case cases[] = {
        {"as written", "0000000003\n0000000012\n", {3, 12}},
        {"short numbers, a CR before the LF", "7\r\n42\n", {7, 42}},
        {"a last line without its line feed", "0000000003\n00000000", {3}},
        {"the largest", "4294967295\n", {4294967295u}},
        {"past 32 bits", "4294967296\n", {}},
        {"eleven digits", "00000000001\n", {}},
        {"no record 0", "0000000000\n0\n", {}},
        {"blanks and signs", " 5\n5 \n+5\n-5\n", {}},
        {"empty lines", "\n\n0000000009\n\n", {9}},
        {"an empty list", "", {}},
        {"the same twice, kept in order", "2\n1\n2\n", {2, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(HeldListNumbers(c.content), c.numbers) << c.what;
}

TEST(HeldListLines, AnEntryHeldForRulesHasALineTwiceAsWide) {
    // The letters sit in fixed places, n, l, r and s from the left, with a dash where a rule did
    // not apply. Ten digits, a blank, ten places and a line feed make 22 bytes, two plain lines of
    // 11.
    EXPECT_EQ(HeldListLine(42, LinksRule | SpamFilterRule), "0000000042 -l-s------\n");
    EXPECT_EQ(HeldListLine(7, LinkInNameRule | RepeatedCommentRule), "0000000007 n-r-------\n");
    EXPECT_EQ(HeldReasonsText(LinkInNameRule | LinksRule | RepeatedCommentRule | SpamFilterRule),
              "link in name, links, repeated comment, spam filter");
    struct Case {
        const char* what;
        std::string content;
        std::vector<HeldEntry> entries;
    };
    // Writing a plain 11-byte line over the first half of a 22-byte one leaves the other 11 bytes,
    // "-l-s------" and its line feed, as a line of its own, which must be skipped without losing
    // the entry after it.
    const Case cases[] = {
        {"both widths",
         "0000000003\n0000000012 -l-s------\n",
         {{3, 0}, {12, LinksRule | SpamFilterRule}}},
        {"the second half of a wide line, left by a rewrite cut short",
         "0000000003\n-l-s------\n0000000005\n",
         {{3, 0}, {5, 0}}},
        {"a letter in another rule's place", "0000000012 l---------\n", {}},
        {"a rule not known yet", "0000000012 ----x-----\n", {}},
        {"short digits with rules", "12 -l--------\n", {}},
        {"a line completed after it was cut short", "0000000012 -l#########\n", {}},
        {"one place too few", "0000000012 -l-------\n", {}},
    };
    for (const Case& c : cases) {
        const std::vector<HeldEntry> entries = HeldListEntries(c.content);
        // This has to be an ASSERT: the loop below indexes both vectors by the size of the first,
        // so unequal sizes must end the test before it.
        ASSERT_EQ(entries.size(), c.entries.size()) << c.what;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].number, c.entries[i].number) << c.what;
            EXPECT_EQ(entries[i].reasons, c.entries[i].reasons) << c.what;
        }
    }
}

}  // namespace
