// Reading form values into fixed-width, blank-padded buffers, and the small
// text helpers around them.
#include "request/form_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request/cgi_intake.h"

namespace {

using Reader = FormValue (*)(const FormList&, std::string_view, char*, std::uint16_t);

// Each row posts formData, reads name through reader into a buffer of width characters, and states
// both the returned result and the text that must be left behind. The result and the buffer are
// checked apart, because a value can be Copied and still be all blanks, as "R=abc" read as a
// number is.
struct ReadCase {
    const char* what;
    std::string formData;  // url-encoded, as a browser posts it
    // A plain function pointer, so text, lines and number readers with the same signature share
    // one table.
    Reader reader;
    std::string name;
    std::uint16_t width;
    FormValue result;
    // A Copied row spells out the padding, so this has exactly width characters. Empty and Absent
    // rows give "", which demands a NUL in the first byte.
    std::string buffer;  // the width characters before the NUL
};

class FormValues : public ::testing::Test {
  protected:
    FormList form_;
};

// Characters are filtered first and the width is applied to what remains: "%01%02abc" at width 3
// gives "abc", and "12.5.3" at width 6 loses its second point, leaving five characters and one
// blank.
TEST_F(FormValues, CopyFilterAndPadToTheWidth) {
    const ReadCase cases[] = {
        {"short value padded", "N=Joe", GetFormText, "N", 5, FormValue::Copied, "Joe  "},
        {"blanks only are not empty", "N=+++", GetFormText, "N", 4, FormValue::Copied, "    "},
        {"empty value", "N=", GetFormText, "N", 4, FormValue::Empty, ""},
        {"absent name", "N=Joe", GetFormText, "X", 4, FormValue::Absent, ""},
        {"absent in an empty form", "", GetFormText, "N", 4, FormValue::Absent, ""},
        {"name found without case", "NAME=Joe", GetFormText, "name", 3, FormValue::Copied, "Joe"},
        {"only A-Z fold", "N%C9=x", GetFormText, "N\xe9", 1, FormValue::Absent, ""},
        {"first of two pairs", "N=one&N=two", GetFormText, "N", 3, FormValue::Copied, "one"},
        {"cut at the width", "N=123456789012", GetFormText, "N", 10, FormValue::Copied,
         "1234567890"},
        {"leading blanks skipped", "N=++Joe", GetFormText, "N", 5, FormValue::Copied, "Joe  "},
        {"tab and byte 233 dropped", "N=a%09b%E9c", GetFormText, "N", 4, FormValue::Copied, "abc "},
        {"dropped characters do not count", "N=%01%02abc", GetFormText, "N", 3, FormValue::Copied,
         "abc"},
        {"DEL is kept", "N=a%7F", GetFormText, "N", 2, FormValue::Copied, "a\x7f"},
        {"line feed dropped as text", "C=a%0Ab", GetFormText, "C", 3, FormValue::Copied, "ab "},
        {"CR LF is one blank", "C=one%0D%0Atwo", GetFormLines, "C", 8, FormValue::Copied,
         "one two "},
        {"lines empty", "C=", GetFormLines, "C", 3, FormValue::Empty, ""},
        {"number with two points", "R=12.5.3", GetFormNumber, "R", 6, FormValue::Copied, "12.53 "},
        {"phone number", "R=%28555%29+123-4567", GetFormNumber, "R", 11, FormValue::Copied,
         "555123-4567"},
        {"thousands comma", "R=1%2C000", GetFormNumber, "R", 5, FormValue::Copied, "1000 "},
        {"letters only", "R=abc", GetFormNumber, "R", 3, FormValue::Copied, "   "},
        {"operators kept", "R=*%2B-%2F", GetFormNumber, "R", 4, FormValue::Copied, "*+-/"},
        {"width zero", "N=Joe", GetFormText, "N", 0, FormValue::Copied, ""},
        {"decoded NUL ends the value", "N=ab%00cd", GetFormText, "N", 4, FormValue::Copied, "ab  "},
        {"a value that is a decoded NUL is empty", "N=%00", GetFormText, "N", 4, FormValue::Empty,
         ""},
    };
    for (const ReadCase& c : cases) {
        // The row with the empty form asks for N right after a row that posted N=Joe, so a pair
        // left behind would turn its Absent into Copied.
        form_.Clear();
        ASSERT_TRUE(DecodeFormData(c.formData, form_));
        // One byte more than the width for the NUL, so width 0 still has a byte to end in. The 'X'
        // filling makes a missing blank or a missing NUL show up.
        std::vector<char> buffer(c.width + 1u, 'X');
        EXPECT_EQ(c.reader(form_, c.name, buffer.data(), c.width), c.result) << c.what;
        EXPECT_EQ(std::string(buffer.data()), c.buffer) << c.what;
        if (c.result == FormValue::Copied) {
            EXPECT_EQ(buffer[c.width], '\0') << c.what;
        }
    }
}

// The text is cut in place and its new length returned. Blanks alone are trimmed: a tab at the end
// stays, and so do blanks at the front.
TEST(TextHelpers, TrimTrailingBlanks) {
    struct Case {
        std::string text;
        std::string trimmed;
        std::uint16_t length;
    };
    const Case cases[] = {
        {"Joe   ", "Joe", 3},  {"", "", 0},          {"    ", "", 0},
        {"Joe\t", "Joe\t", 4}, {" a b ", " a b", 4},
    };
    for (const Case& c : cases) {
        // A copy, because the rows are const and the helper writes into the text it is given.
        std::string text = c.text;
        EXPECT_EQ(TrimTrailingBlanks(text.data()), c.length) << c.text;
        // Built from c_str() so that it ends at the NUL the helper wrote. The string object itself
        // still counts the old length, 6 for "Joe   ".
        EXPECT_EQ(std::string(text.c_str()), c.trimmed) << c.text;
    }
}

TEST(TextHelpers, SkipLeadingBlanksStopsAtTheFirstNonBlank) {
    const char blanks[] = "   ";
    EXPECT_EQ(SkipLeadingBlanks(blanks), blanks + 3);
    const char text[] = "  \tx";
    EXPECT_EQ(SkipLeadingBlanks(text), text + 2);  // a tab is not a blank
}

// Leading blanks and tabs and one sign are accepted, then digits up to the first other character,
// so "555123-4567" gives 555123. No digits give 0, and a number too large for 32 bits stops at the
// nearest limit.
TEST(TextHelpers, DecimalConversions) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"12.53 ", 12},
        {"555123-4567", 555123},
        {"1000 ", 1000},
        {"   ", 0},
        {"12/31     ", 12},
        {"-7", -7},
        {"+8", 8},
        {" \t42", 42},
        {"4 2", 4},
        {"", 0},
        {"-", 0},
        {"2147483647", 2147483647},
        {"99999999999999", 2147483647},
        {"-99999999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextToLong(c.text), c.value) << c.text;
    }
}

}  // namespace
