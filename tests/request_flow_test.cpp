// The run order of the guestbook, seen from outside: which page each kind of
// request gets, through the real program as a web server starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_entry_pages.h"
#include "tests/support/expected_frame.h"

namespace {

std::string HelpPage() {
    // The wording is compared byte for byte with the program's page, so a change to the help text
    // has to be made here as well, blanks included.
    const char* paragraphs[] = {
        "The following commands are a summary of the database main functions.",
        "<P> The date format is YYYY/MM/DD and time format is HH:MM:SS ",
        "<P>The NEW command is used to add new entries to the database. The page record requires a password "
        "which can be used for update or delete.",
        "<P>LIST is a command that will list the database records. A page number read link will switch to read "
        "mode.",
        "<P>The READ command will page the records forward or back or can be selected with a numeric input.",
        "<P>UPDATE is for editing a page record. The original page record password is required for any edited "
        "changes to become valid.",
        "<P>LOCATE will search the database for specific items. Case insensitive, can find sub text within text, "
        "and can search forward or back.",
        "<P>Use the DELETE command to remove or reinstate a database entry. All page records are protected and "
        "can only be deleted or undeleted by the correct password.",
    };
    std::string body =
        expected::FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") +
        expected::FromTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#00007F> \n");
    // Each paragraph gets a blank and a line break after it. The date format paragraph already
    // ends in a blank, so its line ends in two.
    for (const char* paragraph : paragraphs) body += expected::FromTemplate("%s \n", {paragraph});
    body += expected::FromTemplate("</TD></TR></FONT></TABLE> \n");
    return expected::Page("Help", "Ready", body);
}

// The two error answers are easily confused. InvalidResponse is for a request with no FUNCTION to
// try and no MENU verb that is known; Ready is for one whose FUNCTION is unknown, and it is an
// error page with "Ready" as its text.
enum class Answer { Welcome, Help, InvalidResponse, Ready };

std::string ExpectedPage(Answer answer) {
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when Answer grows.
    switch (answer) {
        case Answer::Welcome:
            return expected::WelcomePage();
        case Answer::Help:
            return HelpPage();
        case Answer::InvalidResponse:
            return expected::ErrorPage("Invalid Response");
        case Answer::Ready:
            return expected::ErrorPage("Ready");
    }
    return {};
}

// Googletest builds a new fixture for each test, so every test has its own directory_ object. Runs
// within one test share it, and a table made by one run is there for the next.
class RequestFlow : public ::testing::Test {
  protected:
    // The clock is pinned because the pages carry the time of the run, and the expected pages are
    // built for that same moment. Tests that need another clock or another start path call RunCgi
    // themselves.
    CgiResult Run(std::map<std::string, std::string> environment, const std::string& body = "") {
        return RunCgi({.program = MarrowbyProgram(),
                       .startedAs = directory_.path() / "marrowby",
                       .environment = std::move(environment),
                       .body = body,
                       .workingDirectory = directory_.path(),
                       .fakeTime = expected::FakeTime});
    }
    // The query goes out exactly as written, so the cases must do their own escaping: + for a
    // blank and %48 for a character code.
    CgiResult Get(const std::string& query) {
        return Run({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
    }
    // The announced length is taken from the body and so always agrees with it. Tests in which the
    // two differ set up the environment through Run.
    CgiResult Post(const std::string& body, const std::string& method = "POST") {
        return Run({{"REQUEST_METHOD", method},
                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                    {"CONTENT_LENGTH", std::to_string(body.size())}},
                   body);
    }
    // The table takes its name and place from the path the program is started as, with .DBF added.
    std::filesystem::path TablePath() const { return directory_.path() / "marrowby.DBF"; }

    ScratchDirectory directory_;
};

struct QueryCase {
    const char* what;
    std::string query;
    Answer answer;
};

TEST_F(RequestFlow, GetRequestsAreRoutedByFilebaseMenuAndFunction) {
    // FILEBASE is compared after a cut at ten characters. MARROWBY++whatever is cut to the eight
    // letters and two blanks, which still match, while MARROWBYX has only nine characters, keeps
    // its X and is another name. MENU=HELPING fits within the cut too and is not taken for HELP.
    // With bytes 01 and E9 dropped, HE%01%E9LP reads as HELP.
    const QueryCase cases[] = {
        {"first visit", "", Answer::Welcome},
        {"no FILEBASE", "MENU=HELP", Answer::Welcome},
        {"empty FILEBASE", "FILEBASE=&MENU=HELP", Answer::Welcome},
        {"FILEBASE of blanks", "FILEBASE=+++&MENU=HELP", Answer::Welcome},
        {"FILEBASE one letter longer", "FILEBASE=MARROWBYX&MENU=HELP", Answer::Welcome},
        {"another guestbook", "FILEBASE=OTHERBOOK&MENU=HELP", Answer::Welcome},
        {"FILEBASE in lower case", "FILEBASE=marrowby&MENU=HELP", Answer::Help},
        {"FILEBASE with leading blanks", "FILEBASE=++MARROWBY&MENU=HELP", Answer::Help},
        {"FILEBASE cut at ten characters", "FILEBASE=MARROWBY++whatever&MENU=HELP", Answer::Help},
        {"FILEBASE name in lower case", "filebase=MARROWBY&menu=help", Answer::Help},
        {"MENU MENU", "FILEBASE=MARROWBY&MENU=MENU", Answer::Welcome},
        {"MENU HELP", "FILEBASE=MARROWBY&MENU=HELP", Answer::Help},
        {"MENU help with blanks around", "FILEBASE=MARROWBY&MENU=+help++", Answer::Help},
        {"verbs compared whole", "FILEBASE=MARROWBY&MENU=HELPING", Answer::InvalidResponse},
        {"first of two MENU pairs", "FILEBASE=MARROWBY&MENU=HELP&MENU=MENU", Answer::Help},
        {"neither MENU nor FUNCTION", "FILEBASE=MARROWBY", Answer::InvalidResponse},
        {"empty MENU and FUNCTION", "FILEBASE=MARROWBY&MENU=&FUNCTION=", Answer::InvalidResponse},
        {"unknown FUNCTION", "FILEBASE=MARROWBY&FUNCTION=BOGUS", Answer::Ready},
        {"MENU-only verb as FUNCTION", "FILEBASE=MARROWBY&FUNCTION=HELP", Answer::Ready},
        {"unknown MENU, unknown FUNCTION", "FILEBASE=MARROWBY&MENU=NOPE&FUNCTION=NOPE",
         Answer::Ready},
        {"escaped verb", "FILEBASE=MARROWBY&MENU=%48%45LP", Answer::Help},
        {"verb with control bytes dropped", "FILEBASE=MARROWBY&MENU=HE%01%E9LP", Answer::Help},
    };
    for (const QueryCase& c : cases) {
        CgiResult run = Get(c.query);
        // A request that is answered with an error page also ends with exit code 0; the error
        // shows only in the page.
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(run.output, ExpectedPage(c.answer)) << c.what;
    }
}

// Verbs reach the command they name on a new installation (no table yet):
// each answer below can only come from the verb the case names.
TEST_F(RequestFlow, VerbsAreReadAsTheirFirstTenCharactersAndTriedMenuFirst) {
    // Holds the whole expected page instead of an Answer, because these commands give pages
    // outside that enumeration.
    struct VerbCase {
        const char* what;
        std::string query;
        std::string page;
    };
    // LOCATENEXTPAGE cut to ten characters is LOCATENEXT, which then complains about its missing
    // field number. When both verbs are UPDATE, the selection page shows that MENU was served and
    // RECORD=1 was not acted on. The blank at the end of "Invalid Field Number " belongs to the
    // message.
    const VerbCase cases[] = {
        {"MENU in lower case with a leading blank", "FILEBASE=MARROWBY&MENU=+list",
         expected::ErrorPage("No Records - Database Empty")},
        {"MENU and FUNCTION both UPDATE", "FILEBASE=MARROWBY&MENU=UPDATE&FUNCTION=UPDATE&RECORD=1",
         expected::UpdateSelectionPage("Ready")},
        {"unknown MENU falls through to FUNCTION",
         "FILEBASE=MARROWBY&MENU=LISTING&FUNCTION=LISTNEXT", expected::ErrorPage("Invalid Number")},
        {"FUNCTION cut to ten characters", "FILEBASE=MARROWBY&FUNCTION=LOCATENEXTPAGE",
         expected::ErrorPage("Invalid Field Number ")},
    };
    // None of these requests signs an entry, so the cases can share one directory and the list
    // stays empty throughout.
    for (const VerbCase& c : cases) {
        CgiResult run = Get(c.query);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(run.output, c.page) << c.what;
    }
}

TEST_F(RequestFlow, MenuIsServedBeforeFunction) {
    CgiResult run = Get("FILEBASE=MARROWBY&MENU=HELP&FUNCTION=NEW&NAME=Ann&PASSWORD=pw");
    EXPECT_EQ(run.output, HelpPage());
    // Help asked for through MENU creates no table, although a set-up run shows the very same page
    // and does create one. A table here would therefore mean that more than the menu had been
    // served.
    EXPECT_FALSE(std::filesystem::exists(TablePath())) << "FUNCTION NEW must not have run";
}

TEST_F(RequestFlow, PostBodiesAreRoutedLikeQueries) {
    EXPECT_EQ(Post("FILEBASE=MARROWBY&MENU=HELP").output, HelpPage());
    EXPECT_EQ(Post("FILEBASE=MARROWBY&MENU=HELP", "post").output, HelpPage());
    EXPECT_EQ(
        Run({{"REQUEST_METHOD", "Get"}, {"QUERY_STRING", "FILEBASE=MARROWBY&MENU=HELP"}}).output,
        HelpPage());
    // An empty body with an announced length of 0 counts as a first visit, just like an empty
    // query. It is not the same as a body that was announced and never came, which gets the Help
    // page.
    EXPECT_EQ(Post("").output, expected::WelcomePage());
    EXPECT_EQ(Post("FILEBASE=MARROWBY&FUNCTION=BOGUS").output, expected::ErrorPage("Ready"));
}

TEST_F(RequestFlow, APostIsReadFromItsBodyAloneNeverFromItsQueryString) {
    // The body is exactly 17 characters: 9 for FILEBASE= and 8 for the name. It names neither MENU
    // nor FUNCTION, so the answer is Invalid Response; had the query string been used as well, its
    // MENU=HELP would have brought the Help page.
    CgiResult run = Run({{"REQUEST_METHOD", "POST"},
                         {"QUERY_STRING", "FILEBASE=MARROWBY&MENU=HELP"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", "17"}},
                        "FILEBASE=MARROWBY");
    EXPECT_EQ(run.output, expected::ErrorPage("Invalid Response"));
}

TEST_F(RequestFlow, OnlyTheAnnouncedLengthOfTheBodyIsRead) {
    // The body sent has 27 characters and only 17 are announced, so reading stops right after the
    // name and &MENU=HELP is left out. Reading to the end of the input would give the Help page
    // instead.
    CgiResult run = Run({{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", "17"}},
                        "FILEBASE=MARROWBY&MENU=HELP");
    EXPECT_EQ(run.output, expected::ErrorPage("Invalid Response"));
}

// Carries the complete environment, since several cases depend on a variable being absent and not
// merely empty.
struct SetUpCase {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string body;
};

TEST_F(RequestFlow, RequestsThatCannotBeReadGetTheHelpPage) {
    // Once read, this form would bring the Welcome page. A Help page can therefore only mean that
    // the request was not read, so the verb here must not be changed to HELP.
    const std::string form = "FILEBASE=MARROWBY&MENU=MENU";
    const std::string length = std::to_string(form.size());
    // The method gets none of the leniency shown to verbs: a blank before GET is enough to refuse
    // it. A content type with a character set behind it is refused as well. The short body
    // announces 28 characters and sends 27, and a partly received form is not used.
    const SetUpCase cases[] = {
        {"started by hand", {}, ""},
        {"empty method", {{"REQUEST_METHOD", ""}, {"QUERY_STRING", form}}, ""},
        {"HEAD", {{"REQUEST_METHOD", "HEAD"}, {"QUERY_STRING", form}}, ""},
        {"PUT", {{"REQUEST_METHOD", "PUT"}, {"QUERY_STRING", form}}, ""},
        {"GET with blanks", {{"REQUEST_METHOD", " GET"}, {"QUERY_STRING", form}}, ""},
        {"POST of another type",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data"},
          {"CONTENT_LENGTH", length}},
         form},
        {"POST with a character set",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded; charset=UTF-8"},
          {"CONTENT_LENGTH", length}},
         form},
        {"POST without a type", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", length}}, form},
        {"short body",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(form.size() + 1)}},
         form},
        {"body announced, none sent",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", "5"}},
         ""},
    };
    // All cases run in one directory, so later ones may find the table that an earlier set-up run
    // created. The page must be the same either way.
    for (const SetUpCase& c : cases) {
        CgiResult run = Run(c.environment, c.body);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(run.output, HelpPage()) << c.what;
    }
}

TEST_F(RequestFlow, ASetUpRunCreatesTheTableOnceAndThenLeavesItAlone) {
    EXPECT_EQ(Run({}).output, HelpPage());
    // Stops the test when there is no table, because everything after this works on its bytes.
    ASSERT_TRUE(std::filesystem::exists(TablePath()));
    const std::string created = ReadFileBytes(TablePath());
    EXPECT_FALSE(created.empty());
    // A different kind of set-up request than the first, so the table must survive whichever way
    // the second one comes about.
    EXPECT_EQ(Run({{"REQUEST_METHOD", "HEAD"}}).output, HelpPage());
    EXPECT_EQ(ReadFileBytes(TablePath()), created);
}

// The failure is the error log's business; the visitor sees the Help page
// with its usual status line.
TEST_F(RequestFlow, ASetUpRunThatCannotCreateTheTableStillShowsReady) {
    // The start path lies in a folder that does not exist, so the table has nowhere to go. Run
    // always starts the program inside directory_, which is why RunCgi is called directly.
    CgiResult run = RunCgi({.program = MarrowbyProgram(),
                            .startedAs = directory_.path() / "missing" / "marrowby",
                            .environment = {},
                            .body = "",
                            .workingDirectory = directory_.path(),
                            .fakeTime = expected::FakeTime});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, HelpPage());
    // The program must not make the folder itself in order to place its table.
    EXPECT_FALSE(std::filesystem::exists(directory_.path() / "missing"));
}

TEST_F(RequestFlow, ContentTypeIsComparedWithoutCase) {
    CgiResult run = Run({{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "Application/X-WWW-Form-UrlEncoded"},
                         {"CONTENT_LENGTH", "27"}},
                        "FILEBASE=MARROWBY&MENU=HELP");
    EXPECT_EQ(run.output, HelpPage());
}

// A visitor who leaves before the answer arrives closes the pipe the page is
// written to; the run still ends as every run does.
TEST_F(RequestFlow, ARunWhoseVisitorHasGoneStillExitsWithZero) {
    // One request each for the Welcome page, a command that looks at the table, and a set-up run,
    // so that the lost reader is met on different paths through the program.
    const std::map<std::string, std::string> requests[] = {
        {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}},
        {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "FILEBASE=MARROWBY&MENU=LIST"}},
        {},
    };
    for (const auto& environment : requests) {
        // No page can be compared when nobody reads it, so the clock is left unpinned.
        CgiResult run = RunCgi({.program = MarrowbyProgram(),
                                .startedAs = directory_.path() / "marrowby",
                                .environment = environment,
                                .body = "",
                                .workingDirectory = directory_.path(),
                                .fakeTime = "",
                                .readerGone = true});
        // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process.
        // The signal is checked apart from the exit code, so that such an end is reported as what
        // it is.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(RequestFlow, FooterShowsTheLocalTimeOfTheRun) {
    // Uses its own clock in place of the shared one, so a footer with a fixed time would be
    // caught. One second later both parts would differ, as 2000/01/01 and 00:00:00, so the clock
    // has to stand still during the run.
    CgiResult run = RunCgi({.program = MarrowbyProgram(),
                            .startedAs = directory_.path() / "marrowby",
                            .environment = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}},
                            .body = "",
                            .workingDirectory = directory_.path(),
                            .fakeTime = "1999-12-31 23:59:59"});
    EXPECT_EQ(run.output, expected::WelcomePage("1999/12/31", "23:59:59"));
}

}  // namespace
