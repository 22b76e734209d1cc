// The held list's lines: what the guestbook writes, and what it and the
// operator's tool take from a file an editor or a crash may have left.
#include "store/held_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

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

}  // namespace
