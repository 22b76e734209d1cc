// What visitors type in their own languages, signed and edited through the
// real program: the letters and punctuation folded to ASCII, every
// printable character kept, the record page showing the entry exactly as
// the table holds it, and passwords taken as they always were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using expected::RecordAt;
using guestbook::Entry;
using guestbook::FormFields;
using sample::Plain;
using sample::With;

// Read of a record at the given time, so that its footer is the one of the
// write it is held against.
CgiResult ReadGoto(const std::filesystem::path& dir, std::uint32_t record,
                   const std::string& fakeTime = expected::FakeTime) {
    return guestbook::PostFunction(dir, "READGOTO", {{"RECORD", std::to_string(record)}}, fakeTime);
}

FormFields ModifyFields(std::uint32_t record, const Entry& entry) {
    FormFields fields{{"RECORD", std::to_string(record)}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return fields;
}

CgiResult Modify(const std::filesystem::path& dir, std::uint32_t record, const Entry& entry,
                 const std::string& fakeTime = expected::FakeTime) {
    return guestbook::PostFunction(dir, "MODIFY", ModifyFields(record, entry), fakeTime);
}

struct TypedCase {
    const char* what;
    std::string page;  // the record page of the entry signed
    Entry typed;       // as the browser posts it
    Entry stored;      // the values the table holds, trailing blanks cut
};

std::vector<TypedCase> TypedCases() {
    const std::string a39(39, 'a');
    const std::string x252(252, 'x');
    return {
        {"UTF-8 letters lose their accents", "read-typed-zoe-muller-1-of-1",
         With(Plain, {{&Entry::name, "Zo\u00eb M\u00fcller"},
                      {&Entry::city, "Z\u00fcrich"},
                      {&Entry::comment, "Gr\u00fc\u00dfe"}}),
         With(Plain, {{&Entry::name, "Zoe Muller"},
                      {&Entry::city, "Zurich"},
                      {&Entry::comment, "Grusse"}})},
        {"windows-1252 letters alike", "read-typed-zoe-muller-1-of-1",
         With(Plain, {{&Entry::name, "Zo\xeb M\xfcller"},
                      {&Entry::city, "Z\xfcrich"},
                      {&Entry::comment,
                       "Gr\xfc\xdf"
                       "e"}}),
         With(Plain, {{&Entry::name, "Zoe Muller"},
                      {&Entry::city, "Zurich"},
                      {&Entry::comment, "Grusse"}})},
        {"letters without a decomposition", "read-typed-no-decomposition-1-of-1",
         With(Plain, {{&Entry::name, "\u0141ukasz \u017b\u00f3\u0142\u0107"},
                      {&Entry::address, "Stra\u00dfe 1, \u00c6r\u00f8sk\u00f8bing"},
                      {&Entry::city, "\u0110akovo"},
                      {&Entry::state, "\u00de\u00f3r\u00f0ur"},
                      {&Entry::country, "\u0152uvre \u00e6 \u00d8"},
                      {&Entry::postal, "\u0126\u0127 \u0131 \u0138 \u014a\u014b"},
                      {&Entry::phone, "\u0153 \u0111 \u00fe \u0192"}}),
         With(Plain, {{&Entry::name, "Lukasz Zolc"},
                      {&Entry::address, "Strasse 1, AEroskobing"},
                      {&Entry::city, "Dakovo"},
                      {&Entry::state, "THordur"},
                      {&Entry::country, "OEuvre ae O"},
                      {&Entry::postal, "Hh i k Nn"},
                      {&Entry::phone, "oe d th f"}})},
        {"typographic punctuation becomes ASCII", "read-typed-punctuation-1-of-1",
         With(
             Plain,
             {{&Entry::comment,
               "it\u2019s \u201cfine\u201d \u2013 really\u2026\u00a0ok \u201ahi\u201b \u201elo\u201d\u2014"}}),
         With(Plain, {{&Entry::comment, "it's \"fine\" - really... ok 'hi' \"lo\"-"}})},
        {"windows-1252 punctuation alike", "read-typed-punctuation-short-1-of-1",
         With(Plain, {{&Entry::comment,
                       "it\x92s \x93"
                       "fine\x94 \x96 really\x85\xa0ok"}}),
         With(Plain, {{&Entry::comment, "it's \"fine\" - really... ok"}})},
        {"references to folded characters fold, others stay as typed",
         "read-typed-references-1-of-1",
         With(Plain, {{&Entry::name, "&#321;ukasz &#x17B;&#243;&#322;&#263;"},
                      {&Entry::comment, "5&#8364; &amp; &#65; it&#8217;s"}}),
         With(Plain,
              {{&Entry::name, "Lukasz Zolc"}, {&Entry::comment, "5&#8364; &amp; &#65; it's"}})},
        {"other characters are dropped", "read-typed-ann-york-1-of-1",
         With(Plain,
              {{&Entry::name, "Ann \u65e5\u672c \u20ac\u00a9"}, {&Entry::city, "\U0001F600York"}}),
         With(Plain, {{&Entry::name, "Ann"}, {&Entry::city, "York"}})},
        {"| } and ~ are kept", "read-typed-kept-characters-1-of-1",
         With(Plain, {{&Entry::webPage, "http://example.net/~tt"}, {&Entry::comment, "a|b}c~d"}}),
         With(Plain, {{&Entry::webPage, "http://example.net/~tt"}, {&Entry::comment, "a|b}c~d"}})},
        {"a value that folds past its field's length is cut", "read-typed-cut-after-folding-1-of-1",
         With(Plain, {{&Entry::name, a39 + "\u00df"},
                      {&Entry::city, "Gro\u00dfbritannien-Stra\u00dfe"},
                      {&Entry::comment, x252 + "\u2026"}}),
         With(Plain, {{&Entry::name, a39 + "s"},
                      {&Entry::city, "Grossbritannien-Stra"},
                      {&Entry::comment, x252 + ".."}})},
        {"a leading no-break space is skipped like a blank", "read-typed-ann-york-1-of-1",
         With(Plain, {{&Entry::name, "\u00a0 Ann"}, {&Entry::city, "\xa0York"}}),
         With(Plain, {{&Entry::name, "Ann"}, {&Entry::city, "York"}})},
        {"a password keeps its old filter: letters of other languages dropped",
         "read-typed-zoe-1-of-1",
         With(Plain, {{&Entry::name, "Zo\u00eb"}, {&Entry::password, "p\u00e4ssw\u00f6rd"}}),
         With(Plain, {{&Entry::name, "Zoe"}, {&Entry::password, "psswrd"}})},
        {"a password keeps its old filter: | } ~ dropped", "read-plain-1-of-1",
         With(Plain, {{&Entry::password, "a|b}c~de"}}), With(Plain, {{&Entry::password, "abcde"}})},
        {"DEL is never stored", "read-plain-1-of-1",
         With(Plain, {{&Entry::name,
                       "A\x7f"
                       "nn"}}),
         Plain},
    };
}

// Each typed entry signed, then edited into the next one: the table's bytes,
// the record page after NEW and after MODIFY, and that page against the one
// Read shows of the same record at the same moment.
TEST(TypedValues, AreStoredFoldedAndShownAsTheTableHoldsThem) {
    const std::vector<TypedCase> cases = TypedCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const TypedCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        CgiResult signing = guestbook::SignBook(dir.path(), c.typed);
        EXPECT_PAGE(signing.output, c.page);
        const std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
        EXPECT_EQ(RecordAt(table, 1),
                  expected::RecordBytes(' ', expected::FakeDate, expected::FakeClock, c.stored));
        EXPECT_EQ(ReadGoto(dir.path(), 1).output, signing.output);

        // The entry edited into another case's: the same again, in place.
        const TypedCase& next = cases[(i + 1) % cases.size()];
        Entry edit = next.typed;
        edit.password = c.typed.password;
        Entry editStored = next.stored;
        editStored.password = c.stored.password;
        CgiResult editing = Modify(dir.path(), 1, edit, "2026-07-05 10:00:00");
        EXPECT_PAGE(editing.output, next.page + "-2026-07-05-100000");
        const std::string edited = ReadFileBytes(guestbook::TablePath(dir.path()));
        EXPECT_EQ(RecordAt(edited, 1),
                  expected::RecordBytes(' ', "2026/07/05", "10:00:00", editStored));
        EXPECT_EQ(ReadGoto(dir.path(), 1, "2026-07-05 10:00:00").output, editing.output);
    }
}

// What a Read of the record shows at the same moment is the page
// NEW and MODIFY answer with, also when the entry holds what the typed
// values did not: "No Entry", a NAME of blanks, values cut at their length.
TEST(TypedValues, TheRecordPageAfterAWriteIsTheOneReadShows) {
    const Entry typed[] = {
        {.name = "   ", .comment = "  two\r\nlines", .password = "pw"},
        {.name = std::string(45, 'N'),
         .webPage = std::string(70, 'w'),
         .comment = std::string(300, 'c'),
         .password = "abcdefghij"},
        sample::Markup,
        sample::Ann,
    };
    ScratchDirectory dir;
    std::uint32_t count = 0;
    for (const Entry& entry : typed) {
        CgiResult signing = guestbook::SignBook(dir.path(), entry);
        ++count;
        EXPECT_EQ(guestbook::StatusLineOf(signing.output), "Ready");
        EXPECT_EQ(ReadGoto(dir.path(), count).output, signing.output) << entry.name;
    }
    const std::string editTime = "2026-07-06 11:12:13";
    for (std::uint32_t record = 1; record <= count; ++record) {
        Entry edit = typed[count - record];
        edit.password = typed[record - 1].password;
        CgiResult editing = Modify(dir.path(), record, edit, editTime);
        EXPECT_EQ(guestbook::StatusLineOf(editing.output), "Ready");
        EXPECT_EQ(ReadGoto(dir.path(), record, editTime).output, editing.output) << record;
    }
}

// A password typed with letters of other languages or with | } ~ opens its
// entry as it always did, and so does one a table already holds.
TEST(TypedValues, PasswordsOpenTheirEntriesAsTheyAlwaysDid) {
    struct Case {
        const char* what;
        std::string signedWith;
        std::string typedLater;
    };
    const Case cases[] = {
        {"letters of other languages", "p\u00e4ssw\u00f6rd", "p\u00e4ssw\u00f6rd"},
        {"windows-1252 letters, typed as UTF-8 later", "p\xe4ssw\xf6rd", "p\u00e4ssw\u00f6rd"},
        {"| } ~ ", "a|b}c~de", "a|b}c~de"},
        {"| } ~ left out later", "a|b}c~de", "abcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory dir;
        ASSERT_EQ(guestbook::SignBook(dir.path(), With(Plain, {{&Entry::password, c.signedWith}}))
                      .exitCode,
                  0);
        const Entry edit =
            With(Plain, {{&Entry::name, "Edited"}, {&Entry::password, c.typedLater}});
        EXPECT_EQ(guestbook::StatusLineOf(Modify(dir.path(), 1, edit).output), "Ready");
        guestbook::PostFunction(dir.path(), "DELETE", {{"PAGE", "1"}, {"PASSWORD", c.typedLater}});
        EXPECT_EQ(RecordAt(ReadFileBytes(guestbook::TablePath(dir.path())), 1)[0], '*');
    }
}

TEST(TypedValues, APasswordStoredBeforeStillOpensItsEntry) {
    ScratchDirectory dir;
    ASSERT_EQ(guestbook::SignBook(dir.path(), Plain).exitCode, 0);
    // The record as the table kept it when letters of other languages were
    // dropped: "Zoë" signed with the password "Grüße".
    std::string table = ReadFileBytes(guestbook::TablePath(dir.path()));
    const std::uint32_t at = expected::RecordOffset(1);
    table.replace(at + 19, 40, expected::Padded("Zo", 40));
    table.replace(at + 573, 8, expected::Padded("Gre", 8));
    WriteFileBytes(guestbook::TablePath(dir.path()), table);

    const Entry wrong = With(Plain, {{&Entry::password, "Grusse"}});
    EXPECT_EQ(guestbook::StatusLineOf(Modify(dir.path(), 1, wrong).output), "Password Invalid");
    const Entry edit =
        With(Plain, {{&Entry::name, "Zo\u00eb"}, {&Entry::password, "Gr\u00fc\u00dfe"}});
    EXPECT_PAGE(Modify(dir.path(), 1, edit).output, "read-typed-zoe-1-of-1");
    guestbook::PostFunction(dir.path(), "DELETE", {{"PAGE", "1"}, {"PASSWORD", "gr\u00fc\u00dfe"}});
    EXPECT_EQ(RecordAt(ReadFileBytes(guestbook::TablePath(dir.path())), 1)[0], '*');
}

}  // namespace
