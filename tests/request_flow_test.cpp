// The run order of the guestbook, seen from outside: which page each kind of
// request gets, through the real program as a web server starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"

namespace {

// The few pages routing can end in when no command does any work. InvalidResponse means that
// neither MENU nor FUNCTION held anything usable; Ready means that a FUNCTION was given but is
// unknown.
enum class Answer { Welcome, Help, InvalidResponse, Ready };

// Gives the golden page name for an answer. A new enumerator needs a case here, or its rows would
// be compared under an empty name.
const char* PageName(Answer answer) {
    switch (answer) {
        case Answer::Welcome:
            return "welcome";
        case Answer::Help:
            return "help";
        case Answer::InvalidResponse:
            return "error-invalid-response";
        case Answer::Ready:
            return "error-ready";
    }
    // Reached only by a value that matches no case; without it such a call would run off the end
    // of a function that must return something.
    return "";
}

// Each test gets its own fixture, and with it a directory that holds no table yet. Requests within
// one test share that directory, so a table made by one is there for the next.
class RequestFlow : public ::testing::Test {
  protected:
    // Starts the program with just the variables given, so a test can leave out or falsify any of
    // them. The clock is pinned because the page's footer shows the time, and golden pages could
    // not match otherwise.
    CgiResult Run(std::map<std::string, std::string> environment, const std::string& body = "") {
        return RunCgi({.program = MarrowbyProgram(),
                       .startedAs = directory_.path() / "marrowby",
                       .environment = std::move(environment),
                       .body = body,
                       .workingDirectory = directory_.path(),
                       .fakeTime = expected::FakeTime});
    }
    // The query goes in as written, so callers escape it themselves: + for a blank, %48 for H.
    CgiResult Get(const std::string& query) {
        return Run({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
    }
    // Announces the true length of the body. Tests that need a wrong length or another content
    // type build their environment and call Run.
    CgiResult Post(const std::string& body, const std::string& method = "POST") {
        return Run({{"REQUEST_METHOD", method},
                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                    {"CONTENT_LENGTH", std::to_string(body.size())}},
                   body);
    }
    // The table lies beside the program and takes its name from the path the program was started
    // as, here marrowby.
    std::filesystem::path TablePath() const { return directory_.path() / "marrowby.DBF"; }

    ScratchDirectory directory_;
};

// One query and the page it must get; what is printed when the row fails.
struct QueryCase {
    const char* what;
    std::string query;
    Answer answer;
};

TEST_F(RequestFlow, GetRequestsAreRoutedByFilebaseMenuAndFunction) {
    // FILEBASE is cut to ten characters after its leading blanks are skipped, and blanks at its
    // end do not count: MARROWBY++whatever becomes MARROWBY and two blanks, which matches, while
    // the nine letters of MARROWBYX do not. An unknown or empty MENU passes the request on to
    // FUNCTION. HELPING without a FUNCTION is therefore an invalid response, and NOPE for both
    // ends at Ready. Bytes 01 and E9 are dropped, so HE%01%E9LP reads as HELP.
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
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_PAGE(run.output, PageName(c.answer)) << c.what;
    }
}

// Verbs reach the command they name on a new installation (no table yet):
// each answer below can only come from the verb the case names.
TEST_F(RequestFlow, VerbsAreReadAsTheirFirstTenCharactersAndTriedMenuFirst) {
    // Names its page directly, since these answers come from commands and are not among those of
    // the enum.
    struct VerbCase {
        const char* what;
        std::string query;
        const char* page;
    };
    // LOCATENEXTPAGE is cut to LOCATENEXT, which then misses its field number. LISTING is not cut
    // down to LIST, so FUNCTION is tried, and LISTNEXT complains of the missing RECORD. With
    // UPDATE in both, the selection page shows that MENU won.
    const VerbCase cases[] = {
        {"MENU in lower case with a leading blank", "FILEBASE=MARROWBY&MENU=+list",
         "error-no-records-database-empty"},
        {"MENU and FUNCTION both UPDATE", "FILEBASE=MARROWBY&MENU=UPDATE&FUNCTION=UPDATE&RECORD=1",
         "update-select-ready"},
        {"unknown MENU falls through to FUNCTION",
         "FILEBASE=MARROWBY&MENU=LISTING&FUNCTION=LISTNEXT", "error-invalid-number"},
        {"FUNCTION cut to ten characters", "FILEBASE=MARROWBY&FUNCTION=LOCATENEXTPAGE",
         "error-invalid-field-number"},
    };
    for (const VerbCase& c : cases) {
        CgiResult run = Get(c.query);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_PAGE(run.output, c.page) << c.what;
    }
}

// A menu page leaves no table behind, whereas a set-up run, which shows the same Help page,
// creates one. The missing file therefore also tells the two apart.
TEST_F(RequestFlow, MenuIsServedBeforeFunction) {
    CgiResult run = Get("FILEBASE=MARROWBY&MENU=HELP&FUNCTION=NEW&NAME=Ann&PASSWORD=pw");
    EXPECT_PAGE(run.output, "help");
    EXPECT_FALSE(std::filesystem::exists(TablePath())) << "FUNCTION NEW must not have run";
}

TEST_F(RequestFlow, PostBodiesAreRoutedLikeQueries) {
    EXPECT_PAGE(Post("FILEBASE=MARROWBY&MENU=HELP").output, "help");
    EXPECT_PAGE(Post("FILEBASE=MARROWBY&MENU=HELP", "post").output, "help");
    EXPECT_PAGE(
        Run({{"REQUEST_METHOD", "Get"}, {"QUERY_STRING", "FILEBASE=MARROWBY&MENU=HELP"}}).output,
        "help");
    // An empty body of announced length 0 is a readable request without FILEBASE, so it gets the
    // welcome page and not the Help page of an unreadable one.
    EXPECT_PAGE(Post("").output, "welcome");
    EXPECT_PAGE(Post("FILEBASE=MARROWBY&FUNCTION=BOGUS").output, "error-ready");
}

TEST_F(RequestFlow, APostIsReadFromItsBodyAloneNeverFromItsQueryString) {
    // The announced 17 bytes are exactly FILEBASE=MARROWBY. Had the query string been read as
    // well, its MENU=HELP would have brought the Help page.
    CgiResult run = Run({{"REQUEST_METHOD", "POST"},
                         {"QUERY_STRING", "FILEBASE=MARROWBY&MENU=HELP"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", "17"}},
                        "FILEBASE=MARROWBY");
    EXPECT_PAGE(run.output, "error-invalid-response");
}

TEST_F(RequestFlow, OnlyTheAnnouncedLengthOfTheBodyIsRead) {
    // The body is 27 bytes long but only 17 are announced, so reading stops before &MENU=HELP and
    // the request has no verb.
    CgiResult run = Run({{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                         {"CONTENT_LENGTH", "17"}},
                        "FILEBASE=MARROWBY&MENU=HELP");
    EXPECT_PAGE(run.output, "error-invalid-response");
}

// Gives the whole environment and the body separately, so that the two can contradict each other.
struct SetUpCase {
    const char* what;
    std::map<std::string, std::string> environment;
    std::string body;
};

TEST_F(RequestFlow, RequestsThatCannotBeReadGetTheHelpPage) {
    // Asks for the welcome page, so that a Help page can only mean the request was not read.
    const std::string form = "FILEBASE=MARROWBY&MENU=MENU";
    const std::string length = std::to_string(form.size());
    // The method is matched without trimming, so a blank before GET spoils it. The content type
    // must stand alone: a charset after it is enough to make the post unreadable. The short body
    // announces 28 bytes and sends 27, which is refused as a whole instead of being used as far as
    // it goes.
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
    for (const SetUpCase& c : cases) {
        CgiResult run = Run(c.environment, c.body);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_PAGE(run.output, "help") << c.what;
    }
}

// A run without a readable request doubles as the installation step: the first creates the table,
// and later ones must not overwrite entries already signed.
TEST_F(RequestFlow, ASetUpRunCreatesTheTableOnceAndThenLeavesItAlone) {
    EXPECT_PAGE(Run({}).output, "help");
    ASSERT_TRUE(std::filesystem::exists(TablePath()));
    const std::string created = ReadFileBytes(TablePath());
    // An empty file would pass the comparison below if the second run left it empty too.
    EXPECT_FALSE(created.empty());
    // Reaches the set-up run another way, through a method the program does not serve.
    EXPECT_PAGE(Run({{"REQUEST_METHOD", "HEAD"}}).output, "help");
    EXPECT_EQ(ReadFileBytes(TablePath()), created);
}

// The failure is the error log's business; the visitor sees the Help page
// with its usual status line.
TEST_F(RequestFlow, ASetUpRunThatCannotCreateTheTableStillShowsReady) {
    // The path the program is started as lies in a directory that does not exist, so the table
    // cannot be created there. The working directory is real, so that the run itself can start.
    CgiResult run = RunCgi({.program = MarrowbyProgram(),
                            .startedAs = directory_.path() / "missing" / "marrowby",
                            .environment = {},
                            .body = "",
                            .workingDirectory = directory_.path(),
                            .fakeTime = expected::FakeTime});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "help");
    // The run must not create the directory to make room for its table.
    EXPECT_FALSE(std::filesystem::exists(directory_.path() / "missing"));
}

TEST_F(RequestFlow, ContentTypeIsComparedWithoutCase) {
    CgiResult run = Run({{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "Application/X-WWW-Form-UrlEncoded"},
                         {"CONTENT_LENGTH", "27"}},
                        "FILEBASE=MARROWBY&MENU=HELP");
    EXPECT_PAGE(run.output, "help");
}

// A visitor who leaves before the answer arrives closes the pipe the page is
// written to; the run still ends as every run does.
TEST_F(RequestFlow, ARunWhoseVisitorHasGoneStillExitsWithZero) {
    // A plain page, a command that looks for the table, and a set-up run: three different ways to
    // the point where the page is written.
    const std::map<std::string, std::string> requests[] = {
        {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}},
        {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "FILEBASE=MARROWBY&MENU=LIST"}},
        {},
    };
    for (const auto& environment : requests) {
        // The clock is left alone here, because nobody reads the page and its footer is not
        // compared.
        CgiResult run = RunCgi({.program = MarrowbyProgram(),
                                .startedAs = directory_.path() / "marrowby",
                                .environment = environment,
                                .body = "",
                                .workingDirectory = directory_.path(),
                                .fakeTime = "",
                                .readerGone = true});
        // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. A
        // signal of 0 shows that the run ended by itself, and only then does its exit code mean
        // anything.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST_F(RequestFlow, FooterShowsTheLocalTimeOfTheRun) {
    // Calls RunCgi directly because Run pins the usual time. The last second of a year has two
    // digits in every part, and a slip in any of them, or into the next day, changes the page.
    CgiResult run = RunCgi({.program = MarrowbyProgram(),
                            .startedAs = directory_.path() / "marrowby",
                            .environment = {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}},
                            .body = "",
                            .workingDirectory = directory_.path(),
                            .fakeTime = "1999-12-31 23:59:59"});
    EXPECT_PAGE(run.output, "welcome-1999-12-31-235959");
}

}  // namespace
