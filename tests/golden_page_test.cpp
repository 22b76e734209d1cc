// The helper that compares pages with the expected pages in tests/pages/:
// what it reports when two pages differ, and that it finds the files.
#include "tests/support/golden_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The report gives the line number, both versions of that line with blanks and control bytes made
// visible, and the size of both pages. The texts are compared whole, since this is what a
// maintainer reads when a page test fails.
TEST(GoldenPage, TheReportNamesTheFirstDifferingLineWithItsBlanksAndControlBytesShown) {
    struct Case {
        const char* what;
        std::string expected;
        std::string actual;
        std::string report;
    };
    // The sizes count raw bytes, not the escaped form: "x\r\x01\n" is 4 bytes though it prints
    // longer. A page that ends early has no line to quote, so "(end of page)" stands without
    // quotation marks.
    const Case cases[] = {
        {"a letter", "<P>one \n<P>two \n", "<P>one \n<P>twp \n",
         "the pages differ first in line 2\n"
         "  expected: \"<P>two \\n\"\n"
         "  actual:   \"<P>twp \\n\"\n"
         "  (16 bytes expected, 16 written)"},
        {"a lost blank before the line feed", "a \nb \n", "a\nb \n",
         "the pages differ first in line 1\n"
         "  expected: \"a \\n\"\n"
         "  actual:   \"a\\n\"\n"
         "  (6 bytes expected, 5 written)"},
        {"a carriage return and a control byte", "x\n", "x\r\x01\n",
         "the pages differ first in line 1\n"
         "  expected: \"x\\n\"\n"
         "  actual:   \"x\\r\\x01\\n\"\n"
         "  (2 bytes expected, 4 written)"},
        {"a page cut short", "a\nb\n", "a\n",
         "the pages differ first in line 2\n"
         "  expected: \"b\\n\"\n"
         "  actual:   (end of page)\n"
         "  (4 bytes expected, 2 written)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(golden::FirstDifference(c.expected, c.actual), c.report);
    }
    // Equal pages give an empty report.
    EXPECT_EQ(golden::FirstDifference("same\n", "same\n"), "");
}

TEST(GoldenPage, PagesAreFoundInTheSourceTreeAndNamesStayInsideIt) {
    EXPECT_TRUE(std::filesystem::is_regular_file(golden::PagePath("welcome")));
    EXPECT_FALSE(golden::PageText("welcome").empty());
    EXPECT_EQ(golden::PageText("no-such-page"), "");
    // Each name breaks the pattern in its own way: empty, leaving the directory, a capital, a
    // leading dash, a slash, a dot. The page passed is empty, the same text PageText returns for
    // these names, so a match by mere comparison would succeed and be caught here.
    for (const char* name : {"", "../CMakeLists", "Welcome", "-welcome", "a/b", "welcome.html"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(golden::PageMatches("page", "name", "", name));
        EXPECT_EQ(golden::PageText(name), "");
    }
}

}  // namespace
