// Expected pages for black-box tests, built from the page templates as the
// guestbook's pages are laid out, never by calling the program's own writers.
//
// How to use it in a page test:
//
//     CgiResult run = RunCgi({..., .fakeTime = expected::FakeTime});
//     std::string body = expected::FromTemplate("<P>%s \n", {"some text"});
//     EXPECT_EQ(run.output, expected::Page("List", "Ready", body));
//
// Page(name, status, body) is the content type, the head, the banner with the
// status line, the body, the command bar and the footer of the pinned clock.
// Status and other request or table text are passed raw: the builders escape
// them (& < > ") the way the program must. For the pieces on their own use
// ContentType(), PageHead(), MenuBar() and Footer(); WelcomePage() and
// ErrorPage() are the two pages made of the frame alone.
//
// FromTemplate(text, {args}) fills a template the way the program's templates
// are filled: "%c" writes a double quote, "%s" and "%i" take the next
// argument (pass numbers as text), "%%" writes one percent sign. Wrap an
// argument in Html(...) to have it escaped.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace expected {

// The clock every page test pins through RunCgi's fakeTime, and the footer
// texts it gives (the harness sets TZ=UTC).
inline constexpr const char* FakeTime = "2026-07-04 09:05:30";
inline constexpr std::string_view FakeDate = "2026/07/04";
inline constexpr std::string_view FakeClock = "09:05:30";

// & < > " replaced by their character references.
std::string HtmlEscaped(std::string_view text);

// A template argument that FromTemplate escapes.
struct Html {
    std::string_view text;
};

class Argument {
  public:
    Argument(std::string_view text) : text_(text) {}
    Argument(const char* text) : text_(text) {}
    Argument(const std::string& text) : text_(text) {}
    Argument(Html html) : text_(HtmlEscaped(html.text)) {}
    const std::string& text() const { return text_; }

  private:
    std::string text_;
};

std::string FromTemplate(std::string_view pageTemplate,
                         std::initializer_list<Argument> arguments = {});

// "Content-type: text/html" and two line feeds.
std::string ContentType();
// Content type, document head with "Marrowby - <pageName>", banner with the
// Main Menu button, and the status line showing statusText (escaped here).
std::string PageHead(std::string_view pageName, std::string_view statusText);
// The command bar of seven buttons.
std::string MenuBar();
// The footer and the end of the document for the given date and time texts.
std::string Footer(std::string_view date = FakeDate, std::string_view time = FakeClock);

// PageHead + body + MenuBar + Footer.
std::string Page(std::string_view pageName, std::string_view statusText, std::string_view body,
                 std::string_view date = FakeDate, std::string_view time = FakeClock);

std::string WelcomePage(std::string_view date = FakeDate, std::string_view time = FakeClock);
std::string ErrorPage(std::string_view statusText, std::string_view date = FakeDate,
                      std::string_view time = FakeClock);

}  // namespace expected
