/*
 * Checks a page a test got from the program against a stored file, or writes the file when the
 * environment asks for it. PageMatches rejects a bad name first, then either replaces the file and
 * passes, or reads it and gives both texts to FirstDifference, whose empty result means the pages
 * are equal. The page readers return an empty string instead of failing a test, so a caller has to
 * look for that itself.
 */
#include "tests/support/golden_page.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace golden {

namespace {

bool UpdatingPages() {
    const char* setting = std::getenv("MARROWBY_UPDATE_PAGES");
    // Only the exact value 1 turns writing on; unset, empty or "yes" leaves the comparison in
    // place.
    return setting != nullptr && std::string_view(setting) == "1";
}

// A name is a file name of lower-case letters, digits and dashes, so that no
// test can write outside tests/pages/.
bool ValidName(std::string_view name) {
    if (name.empty() || name.front() == '-')
        return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

bool ReadWhole(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Copying from an empty file sets the failbit of bytes, which is not looked at, so an empty
    // page still reads as true with empty text.
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

// Written beside the file and renamed over it, so that two tests writing
// the same page at once never leave half of one.
bool WriteWhole(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path spare = path;
    spare += ".new" + std::to_string(::getpid());
    {
        // The block ends the stream's life, so the file is closed before the rename.
        std::ofstream out(spare, std::ios::binary | std::ios::trunc);
        if (!(out << text) || !out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(spare, path, error);
    return !error;
}

// One line as the report shows it: quoted, with the line feed and every
// other control byte spelled out, so a trailing blank or a CR is visible.
std::string Shown(std::string_view line) {
    std::string out = "\"";
    // Bytes go through unsigned char, so those from 0x80 up are not taken for control bytes and
    // pass unchanged; 0x1b becomes \x1b.
    for (unsigned char c : line) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0xf];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The line that begins at offset, its line feed included.
std::string_view LineAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size())
        return {};
    // In "ab\ncd" from offset 0 the feed is at 2, so three characters are returned; a last line
    // without a feed runs to the end.
    std::size_t end = text.find('\n', offset);
    return text.substr(offset,
                       end == std::string_view::npos ? std::string_view::npos : end - offset + 1);
}

}  // namespace

std::filesystem::path PagePath(std::string_view name) {
    return std::filesystem::path(MARROWBY_SOURCE_DIR) / "tests" / "pages" /
           (std::string(name) + ".html");
}

std::string PageText(std::string_view name) {
    std::string page;
    if (!ValidName(name) || !ReadWhole(PagePath(name), page))
        return {};
    return page;
}

std::string PageUpToFooter(std::string_view name) {
    std::string page = PageText(name);
    // The search is for upper case and from the end; a page without such a table also gives an
    // empty string.
    std::size_t footer = page.rfind("<TABLE");
    return footer == std::string::npos ? std::string() : page.substr(0, footer);
}

std::string FirstDifference(std::string_view expected, std::string_view actual) {
    if (expected == actual)
        return {};
    std::size_t lineStart = 0;
    std::size_t lineNumber = 1;
    // Walks the common prefix and remembers where its last line began, an offset that therefore
    // fits both texts. For "a\nbc" and "a\nbd" the walk stops at offset 3 with lineStart 2 and
    // lineNumber 2, so bc and bd are reported.
    for (std::size_t i = 0; i < expected.size() && i < actual.size() && expected[i] == actual[i];
         ++i) {
        if (expected[i] == '\n') {
            lineStart = i + 1;
            ++lineNumber;
        }
    }
    std::ostringstream report;
    report << "the pages differ first in line " << lineNumber << "\n  expected: ";
    std::string_view expectedLine = LineAt(expected, lineStart);
    std::string_view actualLine = LineAt(actual, lineStart);
    report << (expectedLine.empty() ? "(end of page)" : Shown(expectedLine))
           << "\n  actual:   " << (actualLine.empty() ? "(end of page)" : Shown(actualLine))
           << "\n  (" << expected.size() << " bytes expected, " << actual.size() << " written)";
    return report.str();
}

::testing::AssertionResult PageMatches(const char* actualExpression, const char*,
                                       const std::string& actual, std::string_view name) {
    if (!ValidName(name)) {
        return ::testing::AssertionFailure()
               << "\"" << name << "\" is not a page name (lower-case letters, digits, dashes)";
    }
    std::filesystem::path path = PagePath(name);
    // Comes after the name check, so an invalid name writes nothing; a pass here says only that
    // the file was written.
    if (UpdatingPages()) {
        if (!WriteWhole(path, actual))
            return ::testing::AssertionFailure() << "could not write " << path.string();
        return ::testing::AssertionSuccess();
    }
    std::string expected;
    if (!ReadWhole(path, expected)) {
        return ::testing::AssertionFailure()
               << "no expected page " << path.string()
               << " (MARROWBY_UPDATE_PAGES=1 writes it from the program's output)";
    }
    std::string difference = FirstDifference(expected, actual);
    if (difference.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actualExpression << " is not the page in " << path.string() << ":\n"
           << difference;
}

}  // namespace golden
