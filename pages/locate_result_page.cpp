/*
 * Writes the page for a search hit: the shared head, the entry's record block, one table row of
 * three forms, then the menu bar and footer. The pieces go out in call order, and each form helper
 * ends by closing a cell that WriteLocateResultPage opened, so a cell line and the form after it
 * must stay paired.
 */
#include "pages/locate_result_page.h"

#include <string_view>

#include "pages/form_lines.h"
#include "pages/page_frame.h"
#include "pages/record_page.h"
#include "request/output_stream.h"
#include "store/table_layout.h"

namespace {

// Back and Next post the same search again, starting one record before or
// after the one found: the scan examines its start record first.
void WriteContinueForm(const LocateSearch& search, std::uint32_t startRecord,
                       std::int32_t direction, std::string_view caption) {
    // fieldNumber indexes GuestFields directly, so the caller must pass one the table has.
    const std::string_view columnName = GuestFields[search.fieldNumber].columnName;
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "LOCATENEXT");
    WriteHiddenInput("FIELDNAME", columnName);
    WriteHiddenNumber("FIELDNUM", search.fieldNumber);
    // The visitor's text travels under the column's own name, so this input's name changes with
    // the field.
    WriteHiddenInput(columnName, Escaped{search.searchValue});
    WriteHiddenNumber("LOCATEVALUE", search.matchMode);
    WriteHiddenNumber("RECORD", static_cast<std::int32_t>(startRecord));
    WriteHiddenNumber("DIRECTION", direction);
    WriteTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                  {caption});
}

void WriteMainMenuForm() {
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("MENU", "MENU");
    WriteTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                  {"Main Menu"});
}

}  // namespace

void WriteLocateResultPage(std::string_view status, const EntryView& view,
                           const LocateSearch& search) {
    const std::uint32_t found = view.number;
    WritePageHead("Locate", status);
    WriteRecordBlock(view);
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F> \n");
    // With record 7 found, Back posts RECORD 6 and DIRECTION 1, while Next posts RECORD 8 and
    // DIRECTION 0; posting 7 would find the same record again.
    WriteContinueForm(search, found - 1, 1, "Back");
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteMainMenuForm();
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteContinueForm(search, found + 1, 0, "Next");
    WriteTemplate("</TR></TABLE>\n");
    WriteMenuBar();
    WriteFooter();
}
