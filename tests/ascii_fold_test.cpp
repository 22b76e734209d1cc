// What the readers of typed words keep of a value written in another
// language: UTF-8 or windows-1252, numeric character references, each fold
// rule, and the filter and cut that run on the folded text.
#include "text/ascii_fold.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "request/cgi_intake.h"
#include "request/form_values.h"

namespace {

using Reader = FormValue (*)(const FormList&, std::string_view, char*, std::uint16_t);

// Every byte percent-encoded, as a browser posts a value it cannot send
// plainly.
std::string PercentEncoded(std::string_view raw) {
    // Escaping every byte, letters and digits too, keeps an & or = inside a value from ending the
    // field: "&#321;" goes out as "%26%23%33%32%31%3B".
    std::string encoded;
    // The byte must be unsigned: a negative char would be widened with its sign, so 0xE9 would
    // print as FFFFFFE9 and be cut to "%FF".
    for (unsigned char byte : raw) {
        // Exactly one escape: the percent sign, two hex digits and the terminating null.
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        encoded += escape;
    }
    return encoded;
}

// One row of a table below. Most rows give only the three strings; those about the cut or about
// comment lines set the last two fields as well.
struct FoldCase {
    const char* what;
    std::string typed;  // the value's bytes as the browser sent them
    std::string kept;   // the buffer after the reader, blanks cut
    std::uint16_t width = 60;
    Reader reader = GetFormTextFolded;
};

class FoldedValues : public ::testing::Test {
  protected:
    FormList form_;

    // Sends one row through form decoding and the row's reader, and returns the buffer without its
    // padding. Each row must give Copied, so a value with no bytes at all cannot be a row here.
    std::string Read(const FoldCase& c) {
        form_.Clear();
        EXPECT_TRUE(DecodeFormData("V=" + PercentEncoded(c.typed), form_));
        // One place more than the width, for the terminating null. The X filling would show up in
        // the result if the reader left a place unwritten.
        std::vector<char> buffer(c.width + 1u, 'X');
        EXPECT_EQ(c.reader(form_, "V", buffer.data(), c.width), FormValue::Copied);
        // The reader pads with blanks to the full width, so the string's length is the width
        // however short the value was.
        EXPECT_EQ(std::string(buffer.data()).size(), c.width);
        std::string kept(buffer.data());
        // For a buffer of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole string is erased.
        kept.erase(kept.find_last_not_of(' ') + 1);
        return kept;
    }
};

TEST_F(FoldedValues, Utf8LettersLoseTheirMarks) {
    // The DEL row splits its literals because a hex escape takes every hex digit after it: "\x7fc"
    // would be read as one escape.
    const FoldCase cases[] = {
        {"a name and a city", "Zo\u00eb M\u00fcller, Z\u00fcrich", "Zoe Muller, Zurich"},
        {"Latin-1 capitals",
         "\u00c0\u00c1\u00c2\u00c3\u00c4\u00c5\u00c7\u00c8\u00c9\u00ca\u00cb\u00cc\u00cd\u00ce\u00cf"
         "\u00d1\u00d2\u00d3\u00d4\u00d5\u00d6\u00d9\u00da\u00db\u00dc\u00dd",
         "AAAAAACEEEEIIIINOOOOOUUUUY"},
        {"Latin-1 small letters",
         "\u00e0\u00e1\u00e2\u00e3\u00e4\u00e5\u00e7\u00e8\u00e9\u00ea\u00eb\u00ec\u00ed\u00ee\u00ef"
         "\u00f1\u00f2\u00f3\u00f4\u00f5\u00f6\u00f9\u00fa\u00fb\u00fc\u00fd\u00ff",
         "aaaaaaceeeeiiiinooooouuuuyy"},
        {"Latin Extended-A",
         "\u0100\u0103\u010d\u011b\u011f\u0130\u0144\u0151\u0159\u015a\u0161\u0165"
         "\u016f\u0171\u0175\u0178\u017a\u017e",
         "AacegInorSstuuwYzz"},
        {"letters without a decomposition",
         "\u00df\u00e6\u00c6\u0153\u0152\u00f8\u00d8\u00f0\u00d0\u00fe\u00de\u0111\u0110\u0142\u0141"
         "\u0127\u0126\u0131\u0138\u014b\u014a\u0192",
         "ssaeAEoeOEoOdDthTHdDlLhHiknNf"},
        {"T with stroke, the ligature IJ, L with middle dot, long s",
         "\u0166\u0167 \u0132\u0133 \u013f\u0140 \u017f", "Tt IJij Ll s"},
        {"quotes, dashes, dots and the no-break space",
         "\u2018a\u2019 \u201ab\u201b \u201cc\u201d \u201ed e\u2013f\u2014g\u2026 h\u00a0i",
         "'a' 'b' \"c\" \"d e-f-g... h i"},
        {"it\u2019s keeps its apostrophe", "it\u2019s", "it's"},
        {"other characters are dropped", "a\u20acb\u00d7c\u00f7d\u00a9e\u65e5f\U0001F600g\u00aah",
         "abcdefgh"},
        {"leading no-break spaces are skipped like blanks", "\u00a0 \u00a0Ann", "Ann"},
        {"ASCII as it was: a tab dropped, DEL kept",
         "a\tb\x7f"
         "c",
         "ab\x7f"
         "c"},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(Read(c), c.kept) << c.what;
}

TEST_F(FoldedValues, OtherValuesAreReadAsWindows1252) {
    // The rows that are not valid UTF-8 show each byte folded by itself. In "Z\xc3\xbc \xfc" the
    // last byte is stray, so C3 becomes A, BC (a fraction sign) is dropped and FC becomes u: "ZA
    // u".
    const FoldCase cases[] = {
        {"Latin-1 letters",
         "Z\xfcrich Stra\xdf"
         "e \xc6"
         "r\xf8",
         "Zurich Strasse AEro"},
        {"the typographic punctuation", "\x93Hi\x94 it\x92s \x91x\x82 \x84y \x96 \x97 ok\x85",
         "\"Hi\" it's 'x' \"y - - ok..."},
        {"the letters at 0x80-0x9F", "\x8a\x9a\x8c\x9c\x8e\x9e\x9f\x83", "SsOEoeZzYf"},
        {"other characters and bytes that name none are dropped",
         "a\x80"
         "b\x81"
         "c\x8d"
         "d\x8f"
         "e\x90"
         "f\x9d"
         "g\x99"
         "h\x95"
         "i\xa9"
         "j\xd7"
         "k",
         "abcdefghijk"},
        {"a leading no-break space is skipped", "\xa0\xa0x", "x"},
        {"one UTF-8 sequence among stray bytes: all windows-1252", "Z\xc3\xbc \xfc", "ZA u"},
        {"an overlong UTF-8 form is no UTF-8",
         "\xc0\xaf"
         "x",
         "Ax"},
        {"a UTF-8 surrogate is no UTF-8", "\xed\xa0\x80", "i"},
        {"a sequence cut short", "\xc3\xa9\xc3", "AA"},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(Read(c), c.kept) << c.what;
}

TEST_F(FoldedValues, CharacterReferencesFoldOnlyWhereTheCharacterWould) {
    // A reference is replaced only if its character has a fold: 321 is 0x141, an L with stroke,
    // and gives L, while the euro sign's reference stays whole although the bare character would
    // be dropped. The digits are limited too: five are accepted, eight are not.
    const FoldCase cases[] = {
        {"decimal and hexadecimal", "&#321;&#x141;&#X142;", "LLl"},
        {"in a name", "Wa&#322;&#281;sa", "Walesa"},
        {"Latin-1 letters and punctuation", "caf&#233; it&#8217;s &#8230;", "cafe it's ..."},
        {"leading zeros", "&#00321;", "L"},
        {"a character that folds to nothing stays", "5&#8364; &#215;", "5&#8364; &#215;"},
        {"ASCII stays as typed", "&#65;&#x26;", "&#65;&#x26;"},
        {"not a reference", "&#321 &#x; &#; &#xZ1; &amp; &", "&#321 &#x; &#; &#xZ1; &amp; &"},
        {"too many digits", "&#00000321;", "&#00000321;"},
        {"beside UTF-8", "\u00e9&#321;", "eL"},
        {"a no-break space reference leads", "&#160;x", "x"},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(Read(c), c.kept) << c.what;
}

TEST_F(FoldedValues, TheWidthCountsFoldedCharacters) {
    // The cut falls after folding and may split one character's fold: "Strasse" has seven
    // characters, so width 6 keeps one s fewer. With GetFormLinesFolded a CR LF pair counts as one
    // blank, so "Grusse Zoe" fills its width of 10 exactly.
    const FoldCase cases[] = {
        {"ss past the width", "Stra\u00dfe", "Strass", 6},
        {"a reference is its folded text", "&#223;x", "ss", 2},
        {"ellipsis cut", "ab\u2026", "ab..", 4},
        {"dropped characters do not count", "\u20ac\u20ac\u20acabc", "abc", 3},
        {"the comment's lines", "Gr\u00fc\u00dfe\r\nZo\u00eb", "Grusse Zoe", 10,
         GetFormLinesFolded},
        {"windows-1252 comment lines",
         "\x93"
         "a\x94\nb",
         "\"a\" b", 10, GetFormLinesFolded},
    };
    for (const FoldCase& c : cases) EXPECT_EQ(Read(c), c.kept) << c.what;
}

TEST_F(FoldedValues, EmptyAbsentAndDroppedOnly) {
    ASSERT_TRUE(DecodeFormData("E=&D=%E2%82%AC", form_));
    std::array<char, 5> buffer{};
    // An empty field and an absent one both leave an empty string, without padding; only the
    // returned value tells them apart.
    EXPECT_EQ(GetFormTextFolded(form_, "E", buffer.data(), 4), FormValue::Empty);
    EXPECT_STREQ(buffer.data(), "");
    EXPECT_EQ(GetFormTextFolded(form_, "X", buffer.data(), 4), FormValue::Absent);
    EXPECT_STREQ(buffer.data(), "");
    // A value of nothing but dropped characters was posted: blanks, as a
    // value of blanks only gives.
    EXPECT_EQ(GetFormLinesFolded(form_, "D", buffer.data(), 4), FormValue::Copied);
    EXPECT_STREQ(buffer.data(), "    ");
}

TEST(FoldCodePoint, EveryLetterOfLatin1AndExtendedAFoldsToLetters) {
    // The range runs from the first accented capital of Latin-1 to the end of Latin Extended-A,
    // 0x17F.
    for (char32_t codePoint = 0xC0; codePoint < 0x180; ++codePoint) {
        const std::string_view ascii = FoldCodePoint(codePoint);
        // The multiplication and division signs lie among the Latin-1 letters and fold to nothing.
        if (codePoint == 0xD7 || codePoint == 0xF7) {
            EXPECT_TRUE(ascii.empty()) << std::hex << static_cast<std::uint32_t>(codePoint);
            continue;
        }
        // Stops the test here, since the loop below would check nothing on an empty fold.
        ASSERT_FALSE(ascii.empty()) << std::hex << static_cast<std::uint32_t>(codePoint);
        for (char c : ascii) {
            // Code point 0x149 is an n preceded by an apostrophe, so its fold may hold that one
            // character that is no letter.
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (codePoint == 0x149 && c == '\''))
                << std::hex << static_cast<std::uint32_t>(codePoint);
        }
    }
    // ASCII has no fold of its own, which fits the reference "&#65;" staying as typed in the table
    // above.
    EXPECT_EQ(FoldCodePoint(U'A'), "");
    EXPECT_EQ(FoldCodePoint(0x10FFFF), "");
}

TEST(DetectValueEncoding, Utf8OnlyWithAMultiByteSequenceAndNoStrayByte) {
    // Pure ASCII reads the same in both encodings; without a multi-byte sequence the answer is
    // Windows1252.
    EXPECT_EQ(DetectValueEncoding("plain"), ValueEncoding::Windows1252);
    EXPECT_EQ(DetectValueEncoding("caf\xc3\xa9"), ValueEncoding::Utf8);
    EXPECT_EQ(DetectValueEncoding("\xf0\x9f\x98\x80"), ValueEncoding::Utf8);
    EXPECT_EQ(DetectValueEncoding("caf\xe9"), ValueEncoding::Windows1252);
    // A valid two-byte sequence does not outweigh the lone E9 after it: one stray byte decides for
    // the whole value.
    EXPECT_EQ(DetectValueEncoding("\xc3\xa9\xe9"), ValueEncoding::Windows1252);
    // These four bytes would decode to 0x110000, one past the last code point.
    EXPECT_EQ(DetectValueEncoding("\xf4\x90\x80\x80"),
              ValueEncoding::Windows1252);                                       // above U+10FFFF
    // The three bytes would decode to 0x2F, a slash, which UTF-8 must write as one byte.
    EXPECT_EQ(DetectValueEncoding("\xe0\x80\xaf"), ValueEncoding::Windows1252);  // overlong
}

}  // namespace
