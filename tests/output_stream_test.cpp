/*
 * Checks HTML escaping into a caller's array and the filling of page templates, whose text gathers
 * in one shared output buffer. CapturedOutput binds itself as that buffer's sink, the template
 * calls write, and a final flush hands over the rest before the text is compared. Buffer and
 * binding outlive a test, so each capture clears both behind it.
 */
#include "request/output_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        // Six characters per input byte is the worst case, a double quote; the returned length
        // trims the rest, so a lone less-than sign gets room for 6 and keeps 4.
        std::string out(c.text.size() * 6, '\0');
        out.resize(EscapeHtml(c.text, out.data()));
        EXPECT_EQ(out, c.escaped) << "for " << c.text;
    }
}

// Collects what leaves the buffer, each delivery apart, for as long as it
// is bound; the buffer is left empty either side.
class CapturedOutput : public OutputSink {
  public:
    CapturedOutput() {
        DiscardOutput();
        BindOutput(this);
    }
    // Discards before unbinding, so that unflushed text does not wait for the next sink.
    ~CapturedOutput() {
        DiscardOutput();
        BindOutput(nullptr);
    }
    void Deliver(std::string_view bytes) override { deliveries.emplace_back(bytes); }
    std::string Everything() {
        FlushOutput();
        std::string all;
        for (const std::string& delivery : deliveries) all += delivery;
        return all;
    }
    std::vector<std::string> deliveries;
};

struct TemplateCase {
    char percentC;
    std::string_view pageTemplate;
    std::initializer_list<TemplateArgument> arguments;
    std::string written;
};

TEST(PageTemplates, ConversionsAndPercentSignsWriteWhatTheyStandFor) {
    const std::string_view empty;  // no storage at all
    // A percent sign before an unknown letter is dropped, but one at the very end stays: in %%%
    // the pair gives one sign and the last stands for itself. Conversions without an argument
    // write nothing, and 4294967295 comes out as -1 because %i is signed.
    const TemplateCase cases[] = {
        {DoubleQuote, "", {}, ""},
        {DoubleQuote, empty, {}, ""},
        {DoubleQuote, "no conversions at all", {}, "no conversions at all"},
        {DoubleQuote, "<A HREF=%c%s%c>", {"x.htm"}, "<A HREF=\"x.htm\">"},
        {LineFeed, "a%cb%c", {}, "a\nb\n"},
        {DoubleQuote, "%s%s", {"one", "two"}, "onetwo"},
        {DoubleQuote, "%i %i %i", {0, -17, 4294967295u}, "0 -17 -1"},
        {DoubleQuote, "100%% sure", {}, "100% sure"},
        {DoubleQuote, "%%%s%%", {"x"}, "%x%"},
        {DoubleQuote, "ends in %", {}, "ends in %"},
        {DoubleQuote, "%", {}, "%"},
        {DoubleQuote, "%%%", {}, "%%"},
        {DoubleQuote, "%d and %x", {}, "d and x"},
        {DoubleQuote, "[%s][%s][%i]", {"only"}, "[only][][]"},
        {DoubleQuote,
         "%s|%s",
         {Escaped{"<b>&\"</b>"}, "<b>"},
         "&lt;b&gt;&amp;&quot;&lt;/b&gt;|<b>"},
    };
    for (const TemplateCase& c : cases) {
        CapturedOutput output;
        WriteTemplateWith(c.percentC, c.pageTemplate, c.arguments);
        EXPECT_EQ(output.Everything(), c.written) << "for " << c.pageTemplate;
    }
}

// A page larger than the buffer leaves in order and whole: what the buffer
// holds goes first whenever a piece does not fit, and a piece larger than
// the buffer itself goes straight on.
TEST(PageTemplates, PagesLargerThanTheBufferLeaveWholeAndInOrder) {
    const std::string huge(200 * 1024, 'h');
    std::string expected;
    CapturedOutput output;
    for (int i = 0; i < 5000; ++i) {
        WriteTemplate("<TR><TD>%i</TD><TD>%s</TD></TR>\n", {i, Escaped{"a&b"}});
        expected += "<TR><TD>" + std::to_string(i) + "</TD><TD>a&amp;b</TD></TR>\n";
        if (i == 2500) {
            // Rows written before this may still be in the buffer; they must leave first, or these
            // 204800 bytes would land ahead of them.
            WriteText(huge);
            expected += huge;
        }
    }
    // Everything flushes, so it has to run before the deliveries are counted and the buffer is
    // expected to be empty.
    EXPECT_EQ(output.Everything(), expected);
    EXPECT_GT(output.deliveries.size(), 3u);
    EXPECT_TRUE(PendingOutput().empty());
}

}  // namespace
