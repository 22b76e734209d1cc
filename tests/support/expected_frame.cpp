/*
 * Expands page templates and assembles from them the frame that expected pages share. FromTemplate
 * does the expansion and the other builders join its results in page order: head, body, command
 * bar, footer. Text is escaped when it is wrapped in Html and so turned into an Argument, before
 * it enters the template. No state is kept, so equal arguments give equal pages.
 */
#include "tests/support/expected_frame.h"

namespace expected {

namespace {

constexpr std::string_view Title = "Marrowby";
constexpr std::string_view Banner = "/marrowby/marrowby.gif";
// The entry page builders hold their own copy of this text, so the two have to be changed
// together.
constexpr std::string_view Action = "/marrowby/marrowby.exe?";
constexpr std::string_view FileBase = "MARROWBY";
constexpr std::string_view Notice = "Marrowby Guestbook (C) 2026 Marrowby Software";

std::string FormStart() {
    return FromTemplate("<FORM METHOD=%c%s%c ACTION=%c%s%c> \n", {"POST", Action});
}

std::string HiddenInput(std::string_view name, std::string_view value) {
    return FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n", {name, value});
}

// Ends inside an open second cell, where the caller writes its heading: PageHead goes on with a
// third cell, while WelcomePage closes the row and the table.
std::string BannerImageCell() {
    return FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") +
           FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=10 COLOR=#FFFFFF> \n") +
           FromTemplate("<CENTER><IMG SRC=%c%s%c ALIGN=MIDDLE> %s</CENTER></TD></FONT> \n",
                        {Banner, Title}) +
           FromTemplate("<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF> \n");
}

}  // namespace

// Works in one pass and never rescans what it wrote, so the ampersand of a reference it inserts is
// not escaped again. Text escaped beforehand would be escaped twice.
std::string HtmlEscaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Arguments are used up in order by %s and %i alone, and their text is not scanned for markers:
// "%s of 100%%" with "5%c" gives "5%c of 100%".
std::string FromTemplate(std::string_view pageTemplate, std::initializer_list<Argument> arguments) {
    std::string out;
    const Argument* next = arguments.begin();
    for (std::size_t i = 0; i < pageTemplate.size(); ++i) {
        // A percent sign at the very end is copied as it stands, which keeps the read of the next
        // character below inside the template.
        if (pageTemplate[i] != '%' || i + 1 == pageTemplate.size()) {
            out += pageTemplate[i];
            continue;
        }
        char conversion = pageTemplate[++i];
        if (conversion == 'c') {
            out += '"';
        } else if (conversion == 's' || conversion == 'i') {
            // A marker without an argument left writes nothing, and surplus arguments are ignored,
            // so a wrong count shows up only in the text.
            if (next != arguments.end())
                out += (next++)->text();
        } else {
            // Drops the percent sign and keeps the character after it, which is how "%%" becomes
            // one percent sign.
            out += conversion;
        }
    }
    return out;
}

std::string ContentType() {
    return "Content-type: text/html\n\n";
}

// The status is escaped here, but the page name is written as given, in both the title and the
// banner.
std::string PageHead(std::string_view pageName, std::string_view statusText) {
    return ContentType() +
           FromTemplate("<HTML><HEAD><TITLE>%s - %s</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n",
                        {Title, pageName}) +
           BannerImageCell() + FromTemplate("<CENTER>%s</CENTER></TD></FONT> \n", {pageName}) +
           FromTemplate("<TD BGCOLOR=#00007F> \n") + FormStart() +
           HiddenInput("FILEBASE", FileBase) + HiddenInput("MENU", "MENU") +
           FromTemplate(
               "<BR><CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></TABLE> \n",
               {"Main Menu"}) +
           FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") +
           FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n") +
           FromTemplate("<CENTER>%s</CENTER></TD></TR></TABLE></FONT> \n", {Html{statusText}});
}

std::string MenuBar() {
    struct Button {
        std::string_view verb;
        std::string_view label;
    };
    constexpr Button buttons[] = {{"NEW", "New"},       {"LIST", "List"},     {"READ", "Read"},
                                  {"UPDATE", "Update"}, {"LOCATE", "Locate"}, {"DELETE", "Delete"},
                                  {"HELP", "Help"}};
    std::string out = FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
                      FromTemplate("<TD BGCOLOR=#00007F> \n");
    for (const Button& button : buttons) {
        out += FormStart() + HiddenInput("FILEBASE", FileBase) + HiddenInput("MENU", button.verb);
        // Each button before HELP closes its own cell and opens the next one; HELP closes the row
        // and the table instead, so it must stay last in the list.
        if (button.verb != "HELP") {
            out +=
                FromTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                             {button.label});
            out += FromTemplate("<TD BGCOLOR=#00007F> \n");
        } else {
            out += FromTemplate(
                "<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></TABLE> \n",
                {button.label});
        }
    }
    return out;
}

std::string Footer(std::string_view date, std::string_view time) {
    return FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") +
           FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF> \n") +
           FromTemplate("<CENTER>%s - Date - %s - Time - %s</CENTER></TD></TR></FONT></TABLE> \n",
                        {Notice, date, time}) +
           FromTemplate("</BODY></HTML> \n");
}

// The body goes in unchanged, so its values must already be escaped, while the status must still
// be raw.
std::string Page(std::string_view pageName, std::string_view statusText, std::string_view body,
                 std::string_view date, std::string_view time) {
    return PageHead(pageName, statusText) + std::string(body) + MenuBar() + Footer(date, time);
}

// Does without PageHead because this page has no page name in its title, no Main Menu button and
// no status line.
std::string WelcomePage(std::string_view date, std::string_view time) {
    return ContentType() +
           FromTemplate("<HTML><HEAD><TITLE>%s</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n", {Title}) +
           BannerImageCell() +
           FromTemplate("<CENTER>%s</CENTER></TD></TR></TABLE></FONT> \n", {"Welcome!"}) +
           MenuBar() + Footer(date, time);
}

std::string ErrorPage(std::string_view statusText, std::string_view date, std::string_view time) {
    return Page("Error", statusText, "", date, time);
}

}  // namespace expected
