// Hostile and broken requests: oversized form data, lengths that lie, NUL
// bytes, control characters and bytes 128-255. Each gets exactly one
// complete page and exit code 0.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"

namespace {

constexpr std::size_t Longest = 65535;

// The form data padded with a filler pair to exactly size bytes.
std::string PaddedTo(std::string form, std::size_t size) {
    form += "&PAD=";
    form.resize(size, 'x');
    return form;
}

std::size_t Count(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

class BadInput : public ::testing::Test {
  protected:
    CgiResult Run(std::map<std::string, std::string> environment, const std::string& body = "") {
        CgiResult run = RunCgi({.program = MarrowbyProgram(),
                                .startedAs = directory_.path() / "marrowby",
                                .environment = std::move(environment),
                                .body = body,
                                .workingDirectory = directory_.path(),
                                .fakeTime = expected::FakeTime});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(Count(run.output, "Content-type: text/html\n\n"), 1u);
        EXPECT_EQ(Count(run.output, "</BODY></HTML> \n"), 1u);
        EXPECT_TRUE(run.output.ends_with("</BODY></HTML> \n"));
        return run;
    }
    CgiResult Post(const std::string& body, const std::string& contentLength) {
        return Run({{"REQUEST_METHOD", "POST"},
                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                    {"CONTENT_LENGTH", contentLength}},
                   body);
    }
    CgiResult Post(const std::string& body) { return Post(body, std::to_string(body.size())); }
    CgiResult Get(const std::string& query) {
        return Run({{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}});
    }

    ScratchDirectory directory_;
};

TEST_F(BadInput, FormDataOfTheLongestLengthIsServedAndOneByteMoreIsRefused) {
    // MENU=MENU gives the welcome page when read; a refused request is a
    // set-up run and gets the Help page.
    const std::string form = "FILEBASE=MARROWBY&MENU=MENU";
    EXPECT_PAGE(Post(PaddedTo(form, Longest)).output, "welcome");
    EXPECT_PAGE(Post(PaddedTo(form, Longest + 1)).output, "help");
    EXPECT_PAGE(Post(PaddedTo(form, 200000)).output, "help");
    EXPECT_PAGE(Get(PaddedTo(form, Longest)).output, "welcome");
    EXPECT_PAGE(Get(PaddedTo(form, Longest + 1)).output, "help");
}

TEST_F(BadInput, ContentLengthThatIsNotAPlainCount) {
    const std::string form = "FILEBASE=MARROWBY&MENU=MENU";
    struct Case {
        const char* what;
        std::string contentLength;
        bool refused;  // Help page; otherwise the form decides
        const char* page;
    };
    const Case cases[] = {
        {"negative", "-27", true, "help"},
        {"minus one", "-1", true, "help"},
        {"far too large", "99999999999999999999999", true, "help"},
        {"wraps to 27 as 16 bits", "65563", true, "help"},
        {"not a number: empty form", "abc", false, "welcome"},
        {"empty: empty form", "", false, "welcome"},
        {"zero", "0", false, "welcome"},
        {"minus zero", "-0", false, "welcome"},
        {"leading white space", " \t27", false, "welcome"},
        {"plus sign", "+27", false, "welcome"},
        {"digits then junk", "27abc", false, "welcome"},
        {"shorter than the body: cut form", "17", false, "error-invalid-response"},
    };
    for (const Case& c : cases) {
        CgiResult run = Post(form, c.contentLength);
        if (c.refused) {
            EXPECT_PAGE(run.output, c.page) << c.what;
        } else {
            EXPECT_PAGE(run.output, c.page) << c.what;
        }
    }
}

TEST_F(BadInput, NulBytesInTheBodyEndOnlyTheTextTheyStandIn) {
    const char raw[] = "FILEBASE=MARROWBY\0junk&MENU=HE\0LP&FUNCTION=X";
    EXPECT_PAGE(Post(std::string(raw, sizeof raw - 1)).output, "error-ready");
    EXPECT_PAGE(Post("FILEBASE=MARROWBY%00junk&MENU=HELP").output, "help");
}

TEST_F(BadInput, ControlCharactersAndHighBytesAnywhere) {
    std::string raw;
    for (int c = 1; c < 256; ++c) raw += static_cast<char>(c);
    // Everything in names and values, raw and escaped; the verbs stay unknown.
    EXPECT_PAGE(
        Post("FILEBASE=MARROWBY&MENU=" + raw + "&FUNCTION=" + raw + "&" + raw + "=" + raw).output,
        "error-ready");
    EXPECT_PAGE(Get("FILEBASE=MARROWBY&MENU=%01%FF%80&FUNCTION=%0D%0A%7F%E9").output,
                "error-ready");
    EXPECT_PAGE(Get("FILEBASE=MARR%C3%B6WBY&MENU=HELP").output, "welcome");
    // A line feed in FILEBASE is dropped like any control character.
    EXPECT_PAGE(Get("FILEBASE=MARROWBY%0A&MENU=HELP&FUNCTION=%").output, "help");
}

TEST_F(BadInput, BrokenEscapesAndSeparators) {
    const char* queries[] = {
        "%",
        "%%%",
        "=&=&=&",
        "&&&&",
        "=====",
        "FILEBASE",
        "FILEBASE=MARROWBY&",
        "FILEBASE=MARROWBY&%",
        "FILEBASE=MARROWBY&MENU=%",
        "FILEBASE=MARROWBY&MENU=%4",
        "%zz=%zz",
        "+=+&+=+",
    };
    for (const char* query : queries) {
        SCOPED_TRACE(query);
        EXPECT_TRUE(Get(query).output.starts_with("Content-type: text/html\n\n"));
    }
}

TEST_F(BadInput, TheShortestPairsTheLongestFormHolds) {
    std::string pairs = "FILEBASE=MARROWBY&MENU=MENU";
    while (pairs.size() + 2 <= Longest) pairs += "&=";
    EXPECT_PAGE(Post(pairs).output, "welcome");
}

TEST_F(BadInput, AHugeFilebaseValueIsCutNotCopiedWhole) {
    EXPECT_PAGE(Get("FILEBASE=MARROWBY++" + std::string(60000, 'x')).output,
                "error-invalid-response");
    EXPECT_PAGE(Get("FILEBASE=" + std::string(60000, 'M')).output, "welcome");
}

TEST_F(BadInput, ABodyThatArrivesInPiecesIsReadWhole) {
    // A web server may pass the body on in several writes; the second half
    // comes after the program has already read the first. Read whole, it is
    // MENU "MENU" and the welcome page; cut short, it would be a set-up run.
    std::filesystem::path script = directory_.path() / "slow-body";
    WriteFileBytes(
        script, "#!/bin/sh\n(printf 'FILEBASE=MARROWBY&'; sleep 0.3; printf 'MENU=MENU') | exec '" +
                    MarrowbyProgram().string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    CgiResult run = RunCgi({.program = script,
                            .startedAs = directory_.path() / "marrowby",
                            .environment = {{"REQUEST_METHOD", "POST"},
                                            {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                            {"CONTENT_LENGTH", "27"}},
                            .body = "",
                            .workingDirectory = directory_.path(),
                            .fakeTime = expected::FakeTime});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_PAGE(run.output, "welcome");
}

TEST_F(BadInput, RunningOutOfMemoryStillGivesOneCompletePage) {
    // The longest form of the shortest pairs needs a few megabytes of pairs.
    // Under a falling address-space limit the run first serves it, then runs
    // out while decoding and answers as for an unreadable request (the Help
    // page); below that the program cannot even be loaded, which says nothing
    // about it. No limit may give a broken page, two pages or a crash.
    std::string pairs = "FILEBASE=MARROWBY&MENU=MENU";
    while (pairs.size() + 2 <= Longest) pairs += "&=";
    std::filesystem::path script = directory_.path() / "limited";
    WriteFileBytes(script, "#!/bin/bash\nulimit -v \"$MEMORY_LIMIT\" || exit 99\nexec -a '" +
                               (directory_.path() / "marrowby").string() + "' '" +
                               MarrowbyProgram().string() + "' 2>/dev/null\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string welcomeHead = golden::PageUpToFooter("welcome");
    const std::string helpHead = golden::PageUpToFooter("help");
    ASSERT_FALSE(welcomeHead.empty());
    ASSERT_FALSE(helpHead.empty());
    int served = 0;
    int outOfMemory = 0;
    for (int kilobytes = 40000; kilobytes >= 2000; kilobytes -= 500) {
        SCOPED_TRACE(kilobytes);
        CgiResult run =
            RunCgi({.program = script,
                    .startedAs = {},
                    .environment = {{"REQUEST_METHOD", "POST"},
                                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                    {"CONTENT_LENGTH", std::to_string(pairs.size())},
                                    {"MEMORY_LIMIT", std::to_string(kilobytes)}},
                    .body = pairs,
                    .workingDirectory = directory_.path(),
                    .fakeTime = ""});
        if (run.output.empty() && run.exitCode == 127)
            continue;  // not loaded at all
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(Count(run.output, "Content-type: text/html\n\n"), 1u);
        EXPECT_TRUE(run.output.ends_with("</BODY></HTML> \n"));
        if (run.output.starts_with(welcomeHead))
            ++served;
        if (run.output.starts_with(helpHead))
            ++outOfMemory;
    }
    EXPECT_GT(served, 0);
    EXPECT_GT(outOfMemory, 0);
}

}  // namespace
