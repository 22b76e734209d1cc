// The search page, the result page and LOCATENEXT, run through the real
// program on tables the program signed itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_locks.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/signed_table_fixture.h"
#include "tests/support/table_files.h"

namespace {

using guestbook::FormFields;

// The columns of the thirteen searchable fields, DATE (0) to COMMENT (12).
constexpr const char* SearchColumns[] = {"DATE",  "TIME",    "NAME",   "ADDRESS", "CITY",
                                         "STATE", "COUNTRY", "POSTAL", "PHONE",   "EMAIL",
                                         "FAX",   "WEBPAGE", "COMMENT"};

// A search as the result page posts it back; value as validated.
struct Search {
    int field;
    std::string value;
    int mode;
};

// A part of a page's file name made of a text: its letters lower-cased and
// digits, each run of anything else one dash.
std::string PageNamePart(std::string_view text) {
    std::string part;
    for (char c : text) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9'))
            part += lower;
        else if (!part.empty() && part.back() != '-')
            part += '-';
    }
    while (!part.empty() && part.back() == '-') part.pop_back();
    return part;
}

// The file of a result page: the record found of the count, and the search
// its buttons post back; tag names an entry other than the table's own.
std::string FoundPageName(std::uint32_t record, std::uint32_t count, const Search& search,
                          std::string_view tag = "") {
    std::string name = "locate-found-";
    if (!tag.empty())
        name += std::string(tag) + "-";
    return name + std::to_string(record) + "-of-" + std::to_string(count) + "-" +
           PageNamePart(SearchColumns[search.field]) + "-" + PageNamePart(search.value) +
           (PageNamePart(search.value).empty() ? "" : "-") + "mode-" + std::to_string(search.mode);
}

// The file of the search page answering that a value was not found; the
// page shows the value in its case, which the name tells when it has
// capitals.
std::string NotFoundPageName(std::string_view value) {
    bool lower = false;
    bool upper = false;
    for (char c : value) {
        lower = lower || std::islower(static_cast<unsigned char>(c));
        upper = upper || std::isupper(static_cast<unsigned char>(c));
    }
    return "locate-" + PageNamePart(value) + "-not-found" +
           (upper ? (lower ? "-mixed-case" : "-capitals") : "");
}

// The fields of a LOCATENEXT post, in the order the pages post them.
FormFields SearchPost(int field, const std::string& value, const std::string& mode,
                      const std::string& record, const std::string& direction) {
    const char* column = SearchColumns[field];
    return {{"FIELDNAME", column}, {"FIELDNUM", std::to_string(field)},
            {column, value},       {"LOCATEVALUE", mode},
            {"RECORD", record},    {"DIRECTION", direction}};
}

const std::vector<guestbook::Entry>& Five() {
    static const std::vector<guestbook::Entry> entries{
        {.name = "Ann Jones", .city = "York", .password = "p1"},
        {.name = "John Smith", .city = "Leeds", .password = "p2"},
        {.name = "Carl Brown", .city = "Hull", .comment = "Met a smith here", .password = "p3"},
        {.name = "Mary Smith", .city = "York", .password = "p4"},
        {.name = "Dave White", .city = "Ripon", .password = "p5"},
    };
    return entries;
}

class LocateTest : public guestbook::SignedTableTest<Five> {
  protected:
    CgiResult Locate(const FormFields& fields) {
        return guestbook::PostFunction(dir.path(), "LOCATENEXT", fields);
    }

    CgiResult Locate(int field, const std::string& value, const std::string& mode,
                     std::uint32_t record, int direction) {
        return Locate(
            SearchPost(field, value, mode, std::to_string(record), std::to_string(direction)));
    }

    // The five signed records over and over: record n is record (n - 1) % 5
    // + 1, with the comment of WithNeedle for the records named.
    std::string RepeatedTable(std::uint32_t count, const std::vector<std::uint32_t>& needles) {
        std::string repeated = table.substr(0, expected::TableDataStart);
        for (int i = 0; i < 4; ++i) repeated[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
        for (std::uint32_t n = 1; n <= count; ++n) {
            std::string record = expected::RecordAt(table, (n - 1) % 5 + 1);
            if (std::find(needles.begin(), needles.end(), n) != needles.end())
                record.replace(CommentAt, 254, expected::Padded(WithNeedle(n).comment, 254));
            repeated += record;
        }
        return repeated + "\x0D\x1A";
    }

    // Record n's entry with a comment that ends in "needle", at the end of
    // the field.
    static guestbook::Entry WithNeedle(std::uint32_t n) {
        guestbook::Entry entry = Five()[(n - 1) % 5];
        entry.comment = std::string(240, 'x') + " needle";
        return entry;
    }

    static constexpr std::size_t CommentAt = 319;  // after the flag and eleven values
};

TEST_F(LocateTest, MenuLocateShowsTheSearchPage) {
    CgiResult run = guestbook::PostMenu(dir.path(), "LOCATE");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "locate-ready");
}

// Records 2 and 4 are the Smiths. Each step posts what the result page
// before it offered: the found record plus or minus one.
TEST_F(LocateTest, NextAndBackWalkTheMatchesRoundTheTable) {
    const Search smith{2, "smith", 0};
    struct Step {
        std::uint32_t start;
        int direction;
        std::uint32_t found;
    };
    const Step steps[] = {
        {1, 0, 2},  // from the search page
        {3, 0, 4},  // Next
        {5, 0, 2},  // Next wraps past the end
        {1, 1, 4},  // Back from 2 wraps to 5 and goes on down to 4
        {3, 1, 2},  // Back from 4
        {0, 0, 2},  // RECORD 0 starts at the last record, then wraps forwards
        {0, 1, 4},  // ... or goes on backwards
        {6, 1, 4},  // beyond the table starts at record 1, then wraps backwards
        {4, 0, 4},  // the start record itself is examined first
    };
    for (const Step& step : steps) {
        SCOPED_TRACE("start " + std::to_string(step.start) + " direction " +
                     std::to_string(step.direction));
        EXPECT_PAGE(Locate(2, "Smith", "0", step.start, step.direction).output,
                    FoundPageName(step.found, 5, smith));
    }
}

// A table longer than the store's read windows (1 MiB): the five signed
// records over and over to 2000, with record 1804, which lies across the
// first window's end, given a comment that runs over it. Searches walk
// through the windows and round the end, and show what they find whole.
TEST_F(LocateTest, ATableLongerThanAReadWindowIsSearchedAndShownWhole) {
    constexpr std::uint32_t Count = 2000;
    constexpr std::uint32_t Across = 1804;
    static_assert(expected::RecordOffset(Across) < (1u << 20) &&
                  expected::RecordOffset(Across + 1) > (1u << 20));
    const guestbook::Entry across = WithNeedle(Across);
    guestbook::InstallTable(dir.path(), RepeatedTable(Count, {Across}));

    const Search needle{12, "needle", 0};
    EXPECT_PAGE(Locate(12, "needle", "0", 1, 0).output, FoundPageName(Across, Count, needle));
    EXPECT_PAGE(Locate(12, "needle", "0", Across + 1, 0).output,
                FoundPageName(Across, Count, needle))
        << "found again after a circle through every window";
    const Search smith{2, "smith", 0};
    EXPECT_PAGE(Locate(2, "Smith", "0", 1, 1).output, FoundPageName(Count - 1, Count, smith));
    EXPECT_PAGE(Locate(2, "nobody", "0", 1, 0).output, NotFoundPageName("nobody"));
    EXPECT_PAGE(guestbook::PostFunction(dir.path(), "READGOTO", {{"RECORD", "1804"}}).output,
                "read-needle-1804-of-2000");
}

// The walk reads the table a stretch of records at a time (451 of them);
// the only matches lie at the first and last records of the stretches the
// walks below read, and at the table's first and last records. Each step
// posts what the result page before it offered.
TEST_F(LocateTest, MatchesAtTheEdgesOfTheStretchesReadAreFoundInTurn) {
    constexpr std::uint32_t Count = 1000;
    guestbook::InstallTable(dir.path(), RepeatedTable(Count, {1, 452, 453, Count}));
    struct Step {
        std::uint32_t start;
        int direction;
        std::uint32_t found;
    };
    const Step steps[] = {
        {1, 0, 1},     {2, 0, 452},   {453, 0, 453}, {454, 0, Count}, {Count + 1, 0, 1},
        {0, 1, Count}, {999, 1, 453}, {452, 1, 452}, {451, 1, 1},
    };
    const Search needle{12, "needle", 0};
    for (const Step& step : steps) {
        SCOPED_TRACE("start " + std::to_string(step.start) + " direction " +
                     std::to_string(step.direction));
        EXPECT_PAGE(Locate(12, "needle", "0", step.start, step.direction).output,
                    FoundPageName(step.found, Count, needle));
    }
}

// A table cut short just after the last record's name: the name's last
// letter is the file's last byte. The record reads with the values the
// file still holds and the rest empty, and its name is found.
TEST_F(LocateTest, AValueOnTheFilesLastByteIsFound) {
    const std::string name = Five()[4].name;
    const std::size_t nameEnd = expected::RecordOffset(5) + 1 + 10 + 8 + name.size();
    guestbook::InstallTable(dir.path(), table.substr(0, nameEnd));
    EXPECT_PAGE(Locate(2, "WHITE", "0", 1, 0).output, FoundPageName(5, 5, {2, "white", 0}, "cut"));
    EXPECT_PAGE(Locate(2, name, "3", 5, 1).output, FoundPageName(5, 5, {2, name, 3}, "cut"));
}

// Another run holds record 3's lock while it writes a new name into it. A
// search that meets the lock waits for the write to end and searches the
// record as written; one held past the store's bound fails the search, on
// the search page, within the bound.
TEST_F(LocateTest, ARecordBeingWrittenIsWaitedForAndSearchedAsWritten) {
    const std::filesystem::path path = guestbook::TablePath(dir.path());
    const std::size_t nameAt = expected::RecordOffset(3) + 1 + 10 + 8;
    const std::string renamed = "Zed Brown";
    {
        HeldLock lock(path, expected::RecordOffset(3), 1);
        ASSERT_TRUE(lock.held());
        CgiResult run;
        std::thread visitor([&] { run = Locate(2, "zed", "0", 1, 0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(nameAt));
        file << expected::Padded(renamed, 40) << std::flush;
        lock.Release();
        visitor.join();
        EXPECT_PAGE(run.output, FoundPageName(3, 5, {2, "zed", 0}, "renamed"));
    }
    HeldLock stuck(path, expected::RecordOffset(3), 1);
    ASSERT_TRUE(stuck.held());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_PAGE(Locate(2, "zed", "0", 1, 0).output, "locate-file-record-read-error");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, StoreLockWait);
    EXPECT_LT(waited, StoreLockWait + std::chrono::seconds(1));
}

TEST_F(LocateTest, ALoneMatchIsFoundAgainAfterAFullCircle) {
    const Search brown{2, "brown", 0};
    EXPECT_PAGE(Locate(2, "brown", "0", 4, 0).output, FoundPageName(3, 5, brown));
    EXPECT_PAGE(Locate(2, "brown", "0", 2, 1).output, FoundPageName(3, 5, brown));
}

TEST_F(LocateTest, MatchModes) {
    struct Case {
        const char* value;
        const char* mode;
        bool found;
        const char* postedBack;  // the value as validated
    };
    const Case cases[] = {
        {"SMI", "0", true, "smi"},
        {"mary SMITH", "0", true, "mary smith"},
        {"smi", "1", false, "smi"},
        {"Smi", "1", true, "Smi"},
        {"MARY SMITH", "2", true, "MARY SMITH"},
        {"SMITH", "2", false, "SMITH"},
        {"mary smith", "3", false, "mary smith"},
        {"Mary Smith", "3", true, "Mary Smith"},
        {"Mary Smith", "7", false, "Mary Smith"},
        {"Mary Smith", "-1", false, "Mary Smith"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " mode " + c.mode);
        CgiResult run = Locate(2, c.value, c.mode, 3, 0);
        if (c.found) {
            EXPECT_PAGE(run.output, FoundPageName(4, 5, {2, c.postedBack, std::stoi(c.mode)}));
        } else {
            EXPECT_PAGE(run.output, NotFoundPageName(c.postedBack));
        }
    }
}

TEST_F(LocateTest, OtherFieldsAreSearchedByTheirOwnValue) {
    struct Case {
        int field;
        const char* value;
        std::uint32_t start;
        std::uint32_t found;
        const char* postedBack;  // the value as validated
    };
    const Case cases[] = {
        {4, "york", 2, 4, "york"},     // CITY: the next York after record 2
        {12, "SMITH", 1, 3, "smith"},  // COMMENT: "Met a smith here"
        {1, "09:05", 5, 5, "09:05"},   // TIME: every entry was signed at 09:05:30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SearchColumns[c.field]);
        EXPECT_PAGE(Locate(c.field, c.value, "0", c.start, 0).output,
                    FoundPageName(c.found, 5, {c.field, c.postedBack, 0}));
    }
}

// With record 2 deleted, every way round the table leads to the other
// Smith, record 4.
TEST_F(LocateTest, DeletedRecordsArePassedOver) {
    guestbook::MarkDeleted(dir.path(), 2);
    const Search smith{2, "smith", 0};
    struct Step {
        std::uint32_t start;
        int direction;
    };
    for (const Step& step : {Step{1, 0}, Step{5, 0}, Step{3, 1}}) {
        SCOPED_TRACE("start " + std::to_string(step.start) + " direction " +
                     std::to_string(step.direction));
        EXPECT_PAGE(Locate(2, "smith", "0", step.start, step.direction).output,
                    FoundPageName(4, 5, smith));
    }
    guestbook::MarkDeleted(dir.path(), 4);
    EXPECT_PAGE(Locate(2, "smith", "0", 1, 0).output, NotFoundPageName("smith"));
}

TEST_F(LocateTest, NotFoundNamesTheValueLowerCasedUnderModeZero) {
    EXPECT_PAGE(Locate(2, "Nobody", "0", 1, 0).output, NotFoundPageName("nobody"));
    EXPECT_PAGE(Locate(2, "Nobody", "1", 1, 1).output, NotFoundPageName("Nobody"));
}

// The status line holds 79 characters: a long value is cut so that it and
// the whole " - Not Found " fit.
TEST_F(LocateTest, NotFoundMessageIsCutToTheStatusLine) {
    const std::string suffix = " - Not Found ";
    const std::size_t room = 79 - suffix.size();
    struct Case {
        std::size_t length;
        std::size_t shown;
    };
    for (const Case& c :
         {Case{room - 1, room - 1}, Case{room, room}, Case{room + 1, room}, Case{254, room}}) {
        SCOPED_TRACE(c.length);
        const std::string value(c.length, 'q');
        EXPECT_PAGE(Locate(12, value, "0", 1, 0).output,
                    "locate-not-found-" + std::to_string(c.shown) + "-q");
    }
}

TEST_F(LocateTest, ASearchValueWithMarkupIsShownAsText) {
    const std::string value = "<b>&\"x\"";
    EXPECT_PAGE(Locate(2, value, "1", 1, 0).output, NotFoundPageName(value));
}

TEST_F(LocateTest, TheSearchValueIsFoundUnderItsNameInAnyCase) {
    FormFields fields = SearchPost(2, "", "0", "1", "0");
    fields[2] = {"name", "SMITH"};
    EXPECT_PAGE(Locate(fields).output, FoundPageName(2, 5, {2, "smith", 0}));
}

// Each check runs in turn and the first that fails answers; every case
// breaks its own check and all the checks after it.
TEST_F(LocateTest, ValidationReportsTheFirstFailedCheck) {
    struct Case {
        const char* what;
        FormFields fields;
        const char* message;
    };
    const Case cases[] = {
        {"no fields at all", {}, "Invalid Field Number "},
        {"FIELDNUM empty",
         {{"FIELDNUM", ""}, {"FIELDNAME", "NAME"}, {"NAME", "x"}},
         "Invalid Field Number "},
        {"FIELDNUM 13",
         {{"FIELDNUM", "13"}, {"FIELDNAME", "PASSWORD"}, {"PASSWORD", "p1"}},
         "Invalid Field Number "},
        {"FIELDNUM 14", {{"FIELDNUM", "14"}}, "Invalid Field Number "},
        {"FIELDNUM -1", {{"FIELDNUM", "-1"}}, "Invalid Field Number "},
        {"FIELDNAME absent", {{"FIELDNUM", "2"}, {"NAME", "x"}}, "Invalid Field Name "},
        {"FIELDNAME empty",
         {{"FIELDNUM", "2"}, {"FIELDNAME", ""}, {"NAME", "x"}},
         "Invalid Field Name "},
        {"FIELDNAME in small letters",
         {{"FIELDNUM", "2"}, {"FIELDNAME", "name"}, {"NAME", "x"}},
         "Invalid Field Name "},
        {"FIELDNAME of another field",
         {{"FIELDNUM", "2"}, {"FIELDNAME", "CITY"}, {"NAME", "x"}},
         "Invalid Field Name "},
        {"value absent",
         {{"FIELDNUM", "2"}, {"FIELDNAME", "NAME"}, {"CITY", "x"}},
         "Invalid Field Value "},
        {"value empty",
         {{"FIELDNUM", "2"}, {"FIELDNAME", "NAME"}, {"NAME", ""}},
         "Invalid Field Value "},
        {"value of blanks",
         {{"FIELDNUM", "2"}, {"FIELDNAME", "NAME"}, {"NAME", "   "}},
         "Invalid Field Value "},
        {"LOCATEVALUE absent",
         {{"FIELDNUM", "2"}, {"FIELDNAME", "NAME"}, {"NAME", "x"}},
         "Invalid Locate Value"},
        {"LOCATEVALUE empty",
         {{"FIELDNUM", "2"},
          {"FIELDNAME", "NAME"},
          {"NAME", "x"},
          {"LOCATEVALUE", ""},
          {"RECORD", "1"}},
         "Invalid Locate Value"},
        {"RECORD absent",
         {{"FIELDNUM", "2"},
          {"FIELDNAME", "NAME"},
          {"NAME", "x"},
          {"LOCATEVALUE", "0"},
          {"DIRECTION", "0"}},
         "Invalid Record Number "},
        {"DIRECTION absent",
         {{"FIELDNUM", "2"},
          {"FIELDNAME", "NAME"},
          {"NAME", "x"},
          {"LOCATEVALUE", "0"},
          {"RECORD", "1"}},
         "Invalid Direction Number "},
        {"DIRECTION empty",
         {{"FIELDNUM", "2"},
          {"FIELDNAME", "NAME"},
          {"NAME", "x"},
          {"LOCATEVALUE", "0"},
          {"RECORD", "1"},
          {"DIRECTION", ""}},
         "Invalid Direction Number "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CgiResult run = Locate(c.fields);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_PAGE(run.output, "error-" + PageNamePart(c.message));
    }
}

TEST_F(LocateTest, SearchingLeavesTheTableUnchanged) {
    Locate(2, "Smith", "0", 1, 0);
    Locate(2, "Nobody", "0", 1, 0);
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), table);
}

// A table failure comes back on the search page, not the error page.
TEST_F(LocateTest, ATableThatIsNotAGuestbookIsReportedOnTheSearchPage) {
    guestbook::RenameFirstColumn(dir.path());
    EXPECT_PAGE(Locate(2, "smith", "0", 1, 0).output, "locate-incorrect-database-file");
}

TEST(LocateEmptyTable, SearchAnswersWithTheSearchPage) {
    ScratchDirectory dir;
    EXPECT_PAGE(guestbook::PostMenu(dir.path(), "LOCATE").output, "locate-ready");
    CgiResult run =
        guestbook::PostFunction(dir.path(), "LOCATENEXT", SearchPost(2, "smith", "0", "1", "0"));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "locate-no-records-database-empty");
}

// Markup in every field shown on the result page, and in the search value
// that its forms post back.
TEST(LocateMarkup, FoundEntryAndPostedBackValueAreShownAsText) {
    const guestbook::Entry& entry = sample::BobInMarkup;
    ScratchDirectory dir;
    ASSERT_EQ(guestbook::SignBook(dir.path(), entry).exitCode, 0);
    CgiResult run = guestbook::PostFunction(dir.path(), "LOCATENEXT",
                                            SearchPost(2, "</b> & \"co", "0", "1", "0"));
    EXPECT_PAGE(run.output, FoundPageName(1, 1, {2, "</b> & \"co", 0}, "markup"));
    run = guestbook::PostFunction(dir.path(), "LOCATENEXT",
                                  SearchPost(12, "(\"&\")<", "1", "1", "0"));
    EXPECT_PAGE(run.output, FoundPageName(1, 1, {12, "(\"&\")<", 1}, "markup"));
}

// A search value typed in another language is folded as the entries were
// when they were signed: "Zürich" finds the "Zurich" the table holds,
// however the browser sent it.
TEST(LocateFolded, ASearchValueIsFoldedLikeTheEntries) {
    const guestbook::Entry plain{.name = "Hans", .city = "Zurich", .password = "pw"};
    const guestbook::Entry typed{.name = "Gr\u00e9goire", .city = "Z\u00fcrich", .password = "pw"};
    ScratchDirectory dir;
    ASSERT_EQ(guestbook::SignBook(dir.path(), plain).exitCode, 0);
    ASSERT_EQ(guestbook::SignBook(dir.path(), typed).exitCode, 0);
    struct Case {
        const char* what;
        std::string value;
        std::string mode;
        std::uint32_t start;
        std::uint32_t found;
        std::string validated;  // as the result page posts it back
    };
    const Case cases[] = {
        {"UTF-8", "Z\u00fcrich", "0", 1, 1, "zurich"},
        {"windows-1252", "Z\xfcrich", "0", 2, 2, "zurich"},
        {"a character reference", "Z&#252;rich", "0", 1, 1, "zurich"},
        {"folded before the exact match", "Z\u00fcrich", "3", 2, 2, "Zurich"},
    };
    for (const Case& c : cases) {
        CgiResult run = guestbook::PostFunction(
            dir.path(), "LOCATENEXT", SearchPost(4, c.value, c.mode, std::to_string(c.start), "0"));
        EXPECT_PAGE(run.output,
                    FoundPageName(c.found, 2, {4, c.validated, std::stoi(c.mode)}, "folded"))
            << c.what;
    }
    CgiResult name = guestbook::PostFunction(dir.path(), "LOCATENEXT",
                                             SearchPost(2, "GR\u00c9G", "0", "1", "0"));
    EXPECT_PAGE(name.output, FoundPageName(2, 2, {2, "greg", 0}, "folded"));
    CgiResult notFound = guestbook::PostFunction(dir.path(), "LOCATENEXT",
                                                 SearchPost(4, "Z\u00fcrichsee", "0", "1", "0"));
    EXPECT_PAGE(notFound.output, NotFoundPageName("zurichsee"));
}

}  // namespace
