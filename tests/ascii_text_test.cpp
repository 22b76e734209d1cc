// The search's default comparison, which the operator's --match and the
// block list share with LOCATE: the lowered text at any position of the
// value, only A-Z folded.
#include "text/ascii_text.h"

#include <gtest/gtest.h>

#include <string_view>

#include "store/entry_match.h"

namespace {

TEST(ContainsLoweredText, FindsTheTextAnywhereFoldingOnlyAToZ) {
    struct Case {
        std::string_view value;
        std::string_view text;
        bool found;
    };
    const Case cases[] = {
        {"Smith", "smi", true},
        {"Smith", "ith", true},      // at the very end
        {"Smith", "smith", true},    // the whole value
        {"Smith", "smithy", false},  // longer than the value
        {"aaab", "aab", true},       // a start that fails part-way
        {"Smith", "", true},
        {"", "", true},
        {"", "a", false},
        {"SMITH", "SMI", false},  // the text is taken as lowered already
        {"\xC9LAN", "\xC9lan", true},
        {"\xE9lan", "\xC9lan", false},  // bytes past ASCII are not folded
        {"[@]", "[@]", true},           // the bytes next to A and Z stay themselves
        {"`{", "@[", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContainsLoweredText(c.value, c.text), c.found) << c.value << " / " << c.text;
    }
}

// A text as an entry would hold it had a visitor typed it: folded to
// ASCII, a run of blanks as one, trailing blanks cut, A-Z lowered.
TEST(MatchText, TakesTheTextAsEntriesAreStored) {
    EXPECT_EQ(MatchText("Cheap PILLS  "), "cheap pills");
    EXPECT_EQ(MatchText("  Lead"), " lead");
    EXPECT_EQ(MatchText("cheap \xC2\xA0 pills"), "cheap pills");
    EXPECT_EQ(MatchText("   "), "");
    EXPECT_EQ(MatchText("\xC9T\xC9"), "ete");          // windows-1252
    EXPECT_EQ(MatchText("\xC3\x89T\xC3\x89"), "ete");  // UTF-8
    EXPECT_EQ(MatchText("tab\there"), "tabhere");
    EXPECT_EQ(MatchText("\xE2\x82\xAC"), "");
}

}  // namespace
