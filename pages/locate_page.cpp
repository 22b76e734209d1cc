/*
 * Writes the search page as a stack of tables in which each field has a form of its own, so the
 * button pressed decides which field is searched. A form is opened by WriteLocateFormStart with
 * the fixed hidden values, filled by WriteLocateFieldControls, and closed by the table function
 * that placed it. The cells, rows and tables are spread over several calls in the same way, so the
 * order of the writes is the structure of the page.
 */
#include "pages/locate_page.h"

#include <string_view>

#include "pages/form_lines.h"
#include "pages/page_frame.h"
#include "request/output_stream.h"
#include "store/table_layout.h"

namespace {

constexpr std::string_view FieldCell =
    "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
constexpr std::string_view FieldCellBeside =
    "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";

// Leaves the form open: the caller writes the FORM end tag together with the end of the cell.
void WriteFieldForm(std::uint16_t field) {
    WriteLocateFormStart();
    WriteLocateFieldControls(field);
}

void WriteDateAndTimeTable() {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate(FieldCell);
    WriteTemplate("<CENTER> \n");
    WriteFieldForm(DateField);
    WriteTemplate("</CENTER></FORM></TD> \n");
    WriteTemplate(FieldCellBeside);
    WriteTemplate("<CENTER> \n");
    WriteFieldForm(TimeField);
    WriteTemplate("</CENTER></FORM></TD></TR></FONT></TABLE> \n");
}

void WriteNameAndAddressTable() {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate(FieldCell);
    WriteFieldForm(NameField);
    WriteTemplate("</FORM></TD></TR></FONT> \n");
    WriteTemplate(FieldCell);
    WriteFieldForm(AddressField);
    WriteTemplate("</FORM></TD></TR></FONT></TABLE> \n");
}

// closesTable adds the table's end tag after the row, so it is true for the last pair alone; set
// earlier, it would leave the following rows outside the table.
void WriteFieldPair(std::uint16_t left, std::uint16_t right, bool closesTable) {
    WriteTemplate(FieldCell);
    WriteFieldForm(left);
    WriteTemplate("</FORM></TD></FONT> \n");
    WriteTemplate(FieldCellBeside);
    WriteFieldForm(right);
    WriteTemplate(closesTable ? "</FORM></TD></TR></FONT></TABLE> \n"
                              : "</FORM></TD></TR></FONT> \n");
}

void WritePairedFieldsTable() {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteFieldPair(CityField, StateField, false);
    WriteFieldPair(CountryField, PostalField, false);
    WriteFieldPair(PhoneField, EmailField, false);
    WriteFieldPair(FaxField, WebPageField, true);
}

// The comment's row opens with a cell and no TR start tag, as the page has
// always been written.
void WriteCommentTable() {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate(FieldCellBeside);
    WriteFieldForm(CommentField);
    WriteTemplate("</FORM></TD></TR></FONT></TABLE> \n");
}

}  // namespace

void WriteLocateFormStart() {
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "LOCATENEXT");
    WriteHiddenNumber("LOCATEVALUE", 0);
    WriteHiddenNumber("RECORD", 1);
    WriteHiddenNumber("DIRECTION", 0);
}

// The button has no name, so pressing it posts only the form's values.
void WriteLocateFieldControls(std::uint16_t field) {
    // The index is not checked here, so field must be a valid position in GuestFields.
    const FieldDef& definition = GuestFields[field];
    // FIELDNAME posts the same column name that the text box below has as its NAME, so the request
    // itself says which of its values holds the search text.
    WriteHiddenInput("FIELDNAME", definition.columnName);
    WriteHiddenNumber("FIELDNUM", field);
    WriteTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c> \n", {definition.label});
    // The box is displayWidth wide but accepts up to storedLength characters, and having no VALUE
    // it starts empty.
    WriteTemplate("<INPUT TYPE=%cTEXT%c NAME=%c%s%c SIZE=%i MAXLENGTH=%i> \n",
                  {definition.columnName, definition.displayWidth, definition.storedLength});
}

void WriteLocatePage(std::string_view status) {
    WritePageHead("Locate", status);
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=6 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER> Enter Search Value & Select Field Button </CENTER></TD></FONT> \n");
    WriteTemplate("</TD></TR></FONT></TABLE> \n");
    WriteDateAndTimeTable();
    WriteNameAndAddressTable();
    WritePairedFieldsTable();
    WriteCommentTable();
    WriteMenuBar();
    WriteFooter();
}
