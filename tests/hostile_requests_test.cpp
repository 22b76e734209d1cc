// Hostile and broken requests against a guestbook that holds entries: each
// one is answered with exit code 0 and exactly one complete page, with the
// message the guestbook gives for it, and leaves the table byte for byte as
// it was. (How the intake itself reads such requests is tested on its own;
// here it is what they can do to the stored entries.)
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

using guestbook::FormFields;

// The fields a visitor fills in, without PASSWORD, which EntryForm adds by itself so that a
// request can pair any value with a missing, wrong or right password.
const std::vector<std::string> TypedFields{"NAME",    "ADDRESS", "CITY",   "STATE",
                                           "COUNTRY", "POSTAL",  "PHONE",  "EMAIL",
                                           "FAX",     "WEBPAGE", "COMMENT"};

// An entry form whose typed fields all hold value, then PASSWORD.
FormFields EntryForm(const std::string& value, const std::string& password) {
    FormFields fields;
    for (const std::string& name : TypedFields) fields.emplace_back(name, value);
    fields.emplace_back("PASSWORD", password);
    return fields;
}

// The first list is taken by value, so the caller's fields stay as they were. The order matters:
// what is in the first argument is posted ahead of the second, and of two parameters with the same
// name the guestbook uses the first.
FormFields With(FormFields fields, const FormFields& more) {
    fields.insert(fields.end(), more.begin(), more.end());
    return fields;
}

// The text to look for, "Guest", is posted under the name of the searched field itself, so
// fieldName appears both as the value of FIELDNAME and as a parameter name. The numbers are passed
// as strings so that a case can send "abc" or "-7". Search("2", "CITY", ...) makes number and name
// disagree on purpose, as field 2 is NAME in the cases that are accepted.
FormFields Search(const std::string& fieldNumber, const std::string& fieldName,
                  const std::string& matchMode, const std::string& record,
                  const std::string& direction) {
    return {{"FUNCTION", "LOCATENEXT"}, {"FIELDNAME", fieldName},   {"FIELDNUM", fieldNumber},
            {fieldName, "Guest"},       {"LOCATEVALUE", matchMode}, {"RECORD", record},
            {"DIRECTION", direction}};
}

struct HostileRequest {
    const char* what;
    std::string body;                   // posted as it stands
    // The cases that set this are those whose announced length is false: the test otherwise sends
    // the real size of the body.
    std::optional<std::string> length;  // CONTENT_LENGTH, when not the body's own
    std::string page;                   // the page's name in its title ("" for the welcome page)
    std::string status;                 // its status line
};

// FILEBASE goes first because the first of two counts. The case with a foreign FILEBASE therefore
// builds its body with FormBody directly instead of coming through here.
std::string Posted(const FormFields& fields) {
    return guestbook::FormBody(With({{"FILEBASE", "MARROWBY"}}, fields));
}

// Gives 768 bytes, three rounds of all 256 byte values, so NUL, line feeds, '&', '=' and '%' all
// turn up as raw bytes.
std::string Binary() {
    std::string bytes;
    for (int round = 0; round < 3; ++round) {
        // The counter is an int because an unsigned char could never reach 256 and the loop would
        // not end.
        for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    }
    return bytes;
}

// One row per request, with the page and status line it must be answered with. To add a case,
// append a row; the test below gives each its own table, so the order of rows has no effect on the
// results.
const std::vector<HostileRequest>& Requests() {
    // 5000 characters go into each of the eleven typed fields, making a body of more than 55000
    // bytes. Both requests that use it fail on the password, so they show that a long value is
    // turned away with the usual password message.
    const std::string longValue(5000, 'y');
    // The bodies with a NUL are given an explicit size of 28, since a string made from the bare
    // literal would end at the NUL. The number 4294967297 is 2^32 + 1, which cut down to 32 bits
    // would be 1: the DELETE case sends it with the right password, so a wrapped number would
    // delete page 1 instead of being answered as not valid. The same password goes with the other
    // bad page numbers, so that it is the number which stops them.
    static const std::vector<HostileRequest> requests{
        // Lengths that lie, and bodies no form sends: an unreadable request
        // only gets the help page.
        {"CONTENT_LENGTH beyond any number", Posted({{"MENU", "LIST"}}), "99999999999999999999",
         "Help", "Ready"},
        {"negative CONTENT_LENGTH", Posted({{"MENU", "LIST"}}), "-5", "Help", "Ready"},
        {"body shorter than announced", Posted({{"MENU", "LIST"}}), "100", "Help", "Ready"},
        {"binary body", Binary(), std::nullopt, "", ""},
        {"NUL byte inside the verb", std::string("FILEBASE=MARROWBY&MENU=LI\0ST", 28), std::nullopt,
         "Error", "Invalid Response"},
        {"NUL byte after a value", std::string("FILEBASE=MARROWBY\0&MENU=LIST", 28), std::nullopt,
         "List", "Ready"},
        {"escape cut short", "FILEBASE=MARROWBY&MENU=LIST%4", std::nullopt, "List", "Ready"},
        {"lone percent sign", "FILEBASE=MARROWBY&MENU=%", std::nullopt, "Error",
         "Invalid Response"},
        // Over-long values never reach the table without the password.
        {"over-long values, NEW without password",
         Posted(With({{"FUNCTION", "NEW"}}, EntryForm(longValue, ""))), std::nullopt, "New",
         "Password  Requires Entry"},
        {"over-long values, MODIFY with a wrong password",
         Posted(With({{"FUNCTION", "MODIFY"}, {"RECORD", "1"}}, EntryForm(longValue, "wrong"))),
         std::nullopt, "Update", "Password Invalid"},
        // Record numbers given letters, signs, 0, huge and negative values.
        {"READGOTO letters", Posted({{"FUNCTION", "READGOTO"}, {"RECORD", "abc"}}), std::nullopt,
         "Read", "Ready"},
        {"READGOTO negative", Posted({{"FUNCTION", "READGOTO"}, {"RECORD", "-1"}}), std::nullopt,
         "Read", "Ready"},
        {"READGOTO huge", Posted({{"FUNCTION", "READGOTO"}, {"RECORD", "99999999999"}}),
         std::nullopt, "Read", "Ready"},
        {"READGOTO past 2^32", Posted({{"FUNCTION", "READGOTO"}, {"RECORD", "4294967297"}}),
         std::nullopt, "Read", "Ready"},
        {"LISTNEXT letters", Posted({{"FUNCTION", "LISTNEXT"}, {"RECORD", "abc"}}), std::nullopt,
         "Error", "Invalid Number"},
        {"LISTNEXT negative", Posted({{"FUNCTION", "LISTNEXT"}, {"RECORD", "-1"}}), std::nullopt,
         "List", "Ready"},
        {"LISTBACK huge", Posted({{"FUNCTION", "LISTBACK"}, {"RECORD", "4294967297"}}),
         std::nullopt, "List", "Ready"},
        {"UPDATE letters", Posted({{"FUNCTION", "UPDATE"}, {"RECORD", "abc"}}), std::nullopt,
         "Error", "Page Number Not Valid"},
        {"UPDATE 0", Posted({{"FUNCTION", "UPDATE"}, {"RECORD", "0"}}), std::nullopt, "Error",
         "Page Number Not Valid"},
        {"UPDATE negative", Posted({{"FUNCTION", "UPDATE"}, {"RECORD", "-1"}}), std::nullopt,
         "Error", "Page Number Not Valid"},
        {"UPDATE huge", Posted({{"FUNCTION", "UPDATE"}, {"RECORD", "99999999999"}}), std::nullopt,
         "Error", "Page Number Not Valid"},
        {"MODIFY negative, right password",
         Posted(With({{"FUNCTION", "MODIFY"}, {"RECORD", "-1"}}, EntryForm("x", "pass1"))),
         std::nullopt, "Error", "Page Number Not Valid"},
        {"DELETE letters", Posted({{"FUNCTION", "DELETE"}, {"PAGE", "abc"}, {"PASSWORD", "pass1"}}),
         std::nullopt, "Delete", "Page Number Not Valid"},
        {"DELETE negative", Posted({{"FUNCTION", "DELETE"}, {"PAGE", "-1"}, {"PASSWORD", "pass1"}}),
         std::nullopt, "Delete", "Page Number Not Valid"},
        {"DELETE huge",
         Posted({{"FUNCTION", "DELETE"}, {"PAGE", "99999999999"}, {"PASSWORD", "pass1"}}),
         std::nullopt, "Delete", "Page Number Not Valid"},
        {"DELETE past 2^32 onto page 1",
         Posted({{"FUNCTION", "DELETE"}, {"PAGE", "4294967297"}, {"PASSWORD", "pass1"}}),
         std::nullopt, "Delete", "Page Number Not Valid"},
        {"DELETE with a wrong password",
         Posted({{"FUNCTION", "DELETE"}, {"PAGE", "1"}, {"PASSWORD", "nope"}}), std::nullopt,
         "Delete", "Password Invalid"},
        // Search numbers out of range.
        {"FIELDNUM of PASSWORD", Posted(Search("13", "PASSWORD", "0", "1", "0")), std::nullopt,
         "Error", "Invalid Field Number "},
        {"FIELDNUM negative", Posted(Search("-1", "NAME", "0", "1", "0")), std::nullopt, "Error",
         "Invalid Field Number "},
        {"FIELDNUM letters", Posted(Search("abc", "NAME", "0", "1", "0")), std::nullopt, "Error",
         "Invalid Field Name "},
        {"FIELDNAME of another field", Posted(Search("2", "CITY", "0", "1", "0")), std::nullopt,
         "Error", "Invalid Field Name "},
        {"LOCATEVALUE unknown", Posted(Search("2", "NAME", "9", "1", "0")), std::nullopt, "Locate",
         "Guest - Not Found "},
        {"LOCATEVALUE negative", Posted(Search("2", "NAME", "-1", "1", "0")), std::nullopt,
         "Locate", "Guest - Not Found "},
        {"DIRECTION out of range", Posted(Search("2", "NAME", "0", "1", "5")), std::nullopt,
         "Locate", "Ready"},
        {"DIRECTION negative", Posted(Search("2", "NAME", "0", "1", "-7")), std::nullopt, "Locate",
         "Ready"},
        {"DIRECTION letters, RECORD huge", Posted(Search("2", "NAME", "0", "99999999999", "abc")),
         std::nullopt, "Locate", "Ready"},
        // Duplicated parameters: the first one counts.
        {"two MENU verbs", Posted({{"MENU", "LIST"}, {"MENU", "DELETE"}}), std::nullopt, "List",
         "Ready"},
        {"two FUNCTION verbs",
         Posted({{"FUNCTION", "DELETE"}, {"FUNCTION", "NEW"}, {"PAGE", "1"}, {"PASSWORD", "x"}}),
         std::nullopt, "Delete", "Password Invalid"},
        {"two PAGE numbers",
         Posted({{"FUNCTION", "DELETE"}, {"PAGE", "9"}, {"PAGE", "1"}, {"PASSWORD", "pass1"}}),
         std::nullopt, "Delete", "Page Number Not Valid"},
        {"a foreign FILEBASE first",
         guestbook::FormBody({{"FILEBASE", "OTHER"}, {"FILEBASE", "MARROWBY"}, {"MENU", "LIST"}}),
         std::nullopt, "", ""},
    };
    // The list is static, so the reference stays good after the call and the rows are built on the
    // first call alone.
    return requests;
}

// Reduces the title to the part that tells pages apart: "Marrowby - List" gives "List" and a bare
// "Marrowby" gives the empty name of the welcome page. A page without a title gives "?", which no
// row expects, so it cannot pass for the welcome page.
std::string PageNameOf(const std::string& page) {
    const std::size_t start = page.find("<TITLE>");
    const std::size_t end = page.find("</TITLE>");
    if (start == std::string::npos || end == std::string::npos)
        return "?";
    // 7 is the length of "<TITLE>", and 11 in the next line is the length of "Marrowby - ".
    const std::string title = page.substr(start + 7, end - start - 7);
    // Any other title is returned whole, so that a failure shows it as it was.
    return title.starts_with("Marrowby - ") ? title.substr(11) : title == "Marrowby" ? "" : title;
}

// Built once and used twice per request: as the table that is installed and as the bytes it must
// still have afterwards.
const std::string& GuestbookOfThree() {
    static const std::string table = guestbook::BuildTable(guestbook::NumberedGuests(3));
    return table;
}

TEST(HostileRequests, AnsweredWithOnePageAndTheTableUntouched) {
    // Without table bytes to start from, the comparison at the end of each round would prove
    // nothing, so the test stops here.
    ASSERT_FALSE(GuestbookOfThree().empty());
    for (const HostileRequest& request : Requests()) {
        SCOPED_TRACE(request.what);
        // A new directory for each request keeps a table changed by one from failing the requests
        // after it.
        ScratchDirectory dir;
        guestbook::InstallTable(dir.path(), GuestbookOfThree());
        // The program is started under a path inside the scratch directory, because it finds its
        // table from that path. The clock is set to the same fake time in every run.
        CgiResult run =
            RunCgi({.program = MarrowbyProgram(),
                    .startedAs = dir.path() / "marrowby",
                    .environment = {{"REQUEST_METHOD", "POST"},
                                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                    {"CONTENT_LENGTH",
                                     request.length.value_or(std::to_string(request.body.size()))}},
                    .body = request.body,
                    .workingDirectory = dir.path(),
                    .fakeTime = expected::FakeTime});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(guestbook::IsOneCompletePage(run.output)) << run.output;
        EXPECT_EQ(PageNameOf(run.output), request.page);
        EXPECT_EQ(guestbook::StatusLineOf(run.output), request.status);
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both binary tables on a failure.
        EXPECT_TRUE(ReadFileBytes(guestbook::TablePath(dir.path())) == GuestbookOfThree())
            << "the table changed";
    }
}

// Started without a path of its own, the program cannot know where its table
// is: it says so and creates, opens and logs nothing anywhere.
TEST(HostileRequests, NoProgramPathOpensAndCreatesNothing) {
    ScratchDirectory dir;
    const std::filesystem::path script = dir.path() / "start-without-a-path";
    // The shell's exec -a sets the name the program sees as its own, here an empty one. As exec
    // replaces the shell, the exit code and output checked below are the program's.
    WriteFileBytes(script, "#!/bin/bash\nexec -a '' '" + MarrowbyProgram().string() + "'\n");
    // The script is written as a plain file and needs the execute permission before it can be
    // started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    // The working directory is kept apart from the script's, since the script itself would make
    // the check for an empty directory fail.
    const std::filesystem::path work = dir.path() / "work";
    std::filesystem::create_directory(work);
    // One request that would only read the table and one that would add to it, as each could open
    // or create files in its own way.
    for (const std::string& body :
         {Posted({{"MENU", "LIST"}}), Posted(With({{"FUNCTION", "NEW"}}, EntryForm("x", "pw")))}) {
        CgiResult run =
            RunCgi({.program = script,
                    .startedAs = {},
                    .environment = {{"REQUEST_METHOD", "POST"},
                                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                    {"CONTENT_LENGTH", std::to_string(body.size())}},
                    .body = body,
                    .workingDirectory = work,
                    // Not pinned: libfaketime in the shell that
                    // execs the program would leave its
                    // per-process shared memory behind.
                    .fakeTime = ""});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(guestbook::IsOneCompletePage(run.output));
        // Only the part before the footer is compared with the stored page; what follows may
        // differ.
        EXPECT_TRUE(run.output.starts_with(golden::PageUpToFooter("error-cant-append-file")))
            << run.output;
    }
    // Checked after both runs, so a file left by either one fails the test.
    EXPECT_TRUE(std::filesystem::is_empty(work));
}

}  // namespace
