/*
 * Writes a page with a single form between the shared head and the shared menu bar and footer.
 */
#include "pages/update_selection_page.h"

#include "pages/form_lines.h"
#include "pages/page_frame.h"
#include "request/output_stream.h"

void WriteUpdateSelectionPage(std::string_view status) {
    WritePageHead("Update", status);
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "UPDATE");
    // The box starts empty and takes at most seven characters, like the record number box on the
    // Read page.
    WriteTemplate("<BR><CENTER>Page: <INPUT TYPE=%cTEXT%c NAME=%c%s%c SIZE=7 MAXLENGTH=7> \n",
                  {"RECORD"});
    // The captions fill the two %s marks in order; Reset empties the box in the browser and posts
    // nothing.
    WriteTemplate(
        " <INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c><INPUT TYPE=%creset%c VALUE=%c%s%c></CENTER></FORM></TD></TR></FONT> \n",
        {"Send", "Reset"});
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER>Enter Update Page Record Number</CENTER></TD></TR></FONT></TABLE>\n");
    WriteMenuBar();
    WriteFooter();
}
