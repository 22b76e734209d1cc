#include "pages/page_frame.h"

#include <array>

#include "datetime/date_time_text.h"
#include "pages/form_lines.h"
#include "request/content_type.h"
#include "request/instance_config.h"
#include "request/output_stream.h"

namespace {

struct MenuButton {
    std::string_view verb;
    std::string_view label;
};

constexpr std::array<MenuButton, 7> MenuButtons{{
    {"NEW", "New"},
    {"LIST", "List"},
    {"READ", "Read"},
    {"UPDATE", "Update"},
    {"LOCATE", "Locate"},
    {"DELETE", "Delete"},
    {"HELP", "Help"},
}};

// The banner's first cell (image and title) and the start of the second,
// shared by the welcome page and every other page.
void WriteBannerImageCell() {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=10 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER><IMG SRC=%c%s%c ALIGN=MIDDLE> %s</CENTER></TD></FONT> \n",
                  {BannerImageUrl, ProductTitle});
    WriteTemplate("<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF> \n");
}

// The page name, the Main Menu button (it posts MENU "MENU", which brings the
// welcome page) and the status line.
void WriteBanner(std::string_view pageName, std::string_view status) {
    WriteBannerImageCell();
    WriteTemplate("<CENTER>%s</CENTER></TD></FONT> \n", {pageName});
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("MENU", "MENU");
    WriteTemplate(
        "<BR><CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></TABLE> \n",
        {"Main Menu"});
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n");
    // The status can carry a visitor's search text.
    WriteTemplate("<CENTER>%s</CENTER></TD></TR></TABLE></FONT> \n", {Escaped{status}});
}

}  // namespace

void WritePageHead(std::string_view pageName, std::string_view status) {
    WriteContentType("text/html");
    WriteTemplate("<HTML><HEAD><TITLE>%s - %s</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n",
                  {ProductTitle, pageName});
    WriteBanner(pageName, status);
}

void WriteMenuBar() {
    // The row has no opening tag of its own; the last button's line closes it.
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    for (std::size_t i = 0; i < MenuButtons.size(); ++i) {
        WriteFormStart();
        WriteFileBaseInput();
        WriteHiddenInput("MENU", MenuButtons[i].verb);
        if (i + 1 < MenuButtons.size()) {
            WriteTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                          {MenuButtons[i].label});
            WriteTemplate("<TD BGCOLOR=#00007F> \n");
        } else {
            WriteTemplate(
                "<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD></TR></TABLE> \n",
                {MenuButtons[i].label});
        }
    }
}

void WriteFooter() {
    std::array<char, DateTextSize> footerDate{};
    std::array<char, TimeTextSize> footerTime{};
    GetDateTimeText(footerDate.data(), footerTime.data());
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=2 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER>%s - Date - %s - Time - %s</CENTER></TD></TR></FONT></TABLE> \n",
                  {ProductNotice, footerDate.data(), footerTime.data()});
    WriteTemplate("</BODY></HTML> \n");
}

void WriteWelcomePage() {
    // Its own head: no page name in the title, no Main Menu button and the
    // fixed welcome line where other pages show the status.
    WriteContentType("text/html");
    WriteTemplate("<HTML><HEAD><TITLE>%s</TITLE></HEAD><BODY BGCOLOR=#CFCFCF> \n", {ProductTitle});
    WriteBannerImageCell();
    WriteTemplate("<CENTER>%s</CENTER></TD></TR></TABLE></FONT> \n", {WelcomeText});
    WriteMenuBar();
    WriteFooter();
}

void WriteErrorPage(std::string_view status) {
    // No body: the message is the status line.
    WritePageHead("Error", status);
    WriteMenuBar();
    WriteFooter();
}
