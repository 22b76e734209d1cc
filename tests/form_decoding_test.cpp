// How url-encoded form data becomes name/value pairs: where names and values
// end, how escapes decode, and what happens to broken or hostile input.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "request/cgi_intake.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs DecodedPairs(const FormList& form) {
    Pairs pairs;
    for (const FormPair* pair = form.first(); pair != nullptr; pair = pair->next.get()) {
        pairs.emplace_back(pair->nameText(), pair->valueText());
    }
    return pairs;
}

class FormDecoding : public ::testing::Test {
  protected:
    FormList form_;
};

struct SplitCase {
    std::string data;
    Pairs pairs;
};

TEST_F(FormDecoding, SplitsNamesAtTheFirstEqualsAndValuesAtTheNextAmpersand) {
    const SplitCase cases[] = {
        {"", {}},
        {"a=1&b=2", {{"a", "1"}, {"b", "2"}}},
        {"a=1&b", {{"a", "1"}}},    // trailing text without "=" forms no pair
        {"a&b=c", {{"a&b", "c"}}},  // only "=" ends a name
        {"a=b=c", {{"a", "b=c"}}},  // a further "=" belongs to the value
        {"=", {{"", ""}}},
        {"a=", {{"a", ""}}},
        {"a=1&", {{"a", "1"}}},
        {"&", {}},
        {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}},
        {"MENU=LIST&MENU=HELP", {{"MENU", "LIST"}, {"MENU", "HELP"}}},
        {"a%3Db=c%26d", {{"a=b", "c&d"}}},  // escapes decode after the split
        {"n=%4", {{"n", ""}}},              // an escape never spans two segments
        {"n=%4&m=1", {{"n", ""}, {"m", "1"}}},
    };
    for (const SplitCase& c : cases) {
        form_.Clear();
        EXPECT_TRUE(DecodeFormData(c.data, form_)) << c.data;
        EXPECT_EQ(DecodedPairs(form_), c.pairs) << c.data;
    }
}

struct ComponentCase {
    std::string encoded;
    std::string decoded;
};

TEST_F(FormDecoding, DecodesPlusAndEscapesWithTheLenientHexRules) {
    const ComponentCase cases[] = {
        {"J%6Fe+Doe", "Joe Doe"},
        {"%41%62", "Ab"},
        {"%4", ""},  // cut short by the end: dropped
        {"ab%", "ab"},
        {"%G1", "\x01"},  // a non-digit counts as 0
        {"%zz", ""},      // 0x00 ends the text
        {"%00rest", ""},
        {"%zzrest", ""},
        {"%%41",
         "\x04"
         "1"},  // "%" stands as a digit (0), then "4": 0x04, then "1"
        {"%+1", "\x01"},
        {"%a5%A5", "\xa5\xa5"},
        {"%\xe9"
         "1",
         "\x01"},                                  // bytes 128-255 in a digit position count as 0
        {"caf\xe9+\x01\x7f", "caf\xe9 \x01\x7f"},  // other bytes pass unchanged
        {"+++", "   "},
        {"%2B", "+"},
    };
    for (const ComponentCase& c : cases) {
        std::unique_ptr<char[]> decoded = DecodeFormComponent(c.encoded);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(std::string(decoded.get()), c.decoded) << c.encoded;
    }
}

TEST_F(FormDecoding, NeverReadsPastTheGivenLength) {
    // A body is not NUL-terminated: decoding must stop at the length given.
    std::string buffer = "a=12345&b=6";
    EXPECT_TRUE(DecodeFormData(std::string_view(buffer.data(), 4), form_));
    EXPECT_EQ(DecodedPairs(form_), (Pairs{{"a", "12"}}));
    form_.Clear();
    EXPECT_TRUE(DecodeFormData(std::string_view(buffer.data(), 1), form_));
    EXPECT_TRUE(DecodedPairs(form_).empty());
}

TEST_F(FormDecoding, RawNulBytesInABodyEndTheTextOfTheirSegmentOnly) {
    std::string data("a=x\0y&b\0c=2", 11);
    EXPECT_TRUE(DecodeFormData(data, form_));
    EXPECT_EQ(DecodedPairs(form_), (Pairs{{"a", "x"}, {"b", "2"}}));
}

TEST_F(FormDecoding, KeepsTensOfThousandsOfPairsAndReleasesThemWithoutRecursion) {
    // The shortest pairs the longest form data can hold: 32768 of "=&".
    std::string data;
    for (int i = 0; i < 32767; ++i) data += "=&";
    data += "=";
    ASSERT_EQ(data.size(), MaxFormDataLength);
    Request request;
    EXPECT_TRUE(DecodeFormData(data, request.form));
    EXPECT_EQ(DecodedPairs(request.form).size(), 32768u);
    ReleaseRequestMemory(request);
    EXPECT_EQ(request.form.first(), nullptr);
}

}  // namespace
