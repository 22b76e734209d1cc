/*
 * Writes the Help page from fixed text, using neither the request nor the table. That lets it
 * answer runs that have no readable request, and runs that ran out of memory once their partial
 * output is discarded.
 */
#include "pages/help_page.h"

#include <array>
#include <string_view>

#include "pages/page_frame.h"
#include "request/output_stream.h"

namespace {

// HTML fragments, written as they stand. The second ends in a blank of its
// own, so its line carries two before the line feed.
constexpr std::array<std::string_view, 8> HelpText{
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

}  // namespace

void WriteHelpPage() {
    WritePageHead("Help", "Ready");
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#00007F> \n");
    // Each fragment goes in as an argument, not as the template, and without Escaped, so its <P>
    // reaches the browser as markup. The array's size is spelled out: with fewer than eight
    // fragments, the empty rest would still write blank lines.
    for (std::string_view paragraph : HelpText) WriteTemplate("%s \n", {paragraph});
    WriteTemplate("</TD></TR></FONT></TABLE> \n");
    WriteMenuBar();
    WriteFooter();
}
