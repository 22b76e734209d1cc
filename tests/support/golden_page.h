// Pages compared with the expected pages kept as files in tests/pages/, one
// file per distinct page, named for the page and the case that shows it:
//
//     CgiResult run = guestbook::PostMenu(dir.path(), "DELETE");
//     EXPECT_PAGE(run.output, "delete-ready");
//
// compares the whole output, byte for byte, with tests/pages/delete-ready.html
// and, on a difference, reports the first line that differs in both versions.
// The files hold the pages exactly as the program writes them, blanks before
// each line feed included; they are never filled in or substituted, so a test
// whose page carries a date, a time or a record number pins it (the clock
// through faketime, the table through a fixed fixture).
//
// With MARROWBY_UPDATE_PAGES=1 in the environment the helper writes the
// actual page into the file instead of comparing (see docs/testing.md).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace golden {

// tests/pages/<name>.html in the source tree.
std::filesystem::path PagePath(std::string_view name);

// The page kept as tests/pages/<name>.html, for a test that must accept one
// of several pages; empty when there is no such file.
std::string PageText(std::string_view name);

// The page kept as tests/pages/<name>.html up to its footer (the last table,
// which shows the date and time of the run), for a run whose clock cannot be
// pinned; empty when there is no such file.
std::string PageUpToFooter(std::string_view name);

// What EXPECT_PAGE checks.
::testing::AssertionResult PageMatches(const char* actualExpression, const char* nameExpression,
                                       const std::string& actual, std::string_view name);

// Where two pages first differ, as a line-by-line report; empty when equal.
std::string FirstDifference(std::string_view expected, std::string_view actual);

}  // namespace golden

#define EXPECT_PAGE(actual, name) EXPECT_PRED_FORMAT2(::golden::PageMatches, actual, name)
#define ASSERT_PAGE(actual, name) ASSERT_PRED_FORMAT2(::golden::PageMatches, actual, name)
