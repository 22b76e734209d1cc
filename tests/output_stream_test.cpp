/*
 * Runs EscapeHtml over a table of inputs and compares each result whole, length included.
 */
#include "request/output_stream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    std::string text;
    std::string escaped;
};

TEST(EscapeHtml, ReplacesTheFourSpecialCharactersAndNothingElse) {
    const EscapeCase cases[] = {
        {"", ""},
        {"plain text 123", "plain text 123"},
        {"&", "&amp;"},
        {"<", "&lt;"},
        {">", "&gt;"},
        {"\"", "&quot;"},
        {"'", "'"},
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"&amp;", "&amp;amp;"},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {std::string("\x01\x7f\xe9", 3), std::string("\x01\x7f\xe9", 3)},
    };
    for (const EscapeCase& c : cases) {
        // A quote grows most, to the six characters of &quot;, so this size holds any result; the
        // returned length then trims it, as from 48 to 28 for the mixed case.
        std::string out(c.text.size() * 6, '\0');
        out.resize(EscapeHtml(c.text, out.data()));
        EXPECT_EQ(out, c.escaped) << "for " << c.text;
    }
}

}  // namespace
