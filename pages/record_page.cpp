/*
 * Writes one entry as a stack of HTML tables and, for the Read page, a row of READGOTO forms below
 * it. WriteRecordPage puts the head, menu bar and footer around these, while WriteRecordBlock
 * writes the entry alone so that another page can place it inside its own frame. Tables, rows and
 * cells are often opened by one call and closed by a later one, so moving or dropping a call
 * unbalances the markup.
 */
#include "pages/record_page.h"

#include <string_view>

#include "pages/form_lines.h"
#include "pages/page_frame.h"
#include "request/output_stream.h"
#include "store/table_layout.h"

namespace {

// The value of one field of the entry shown; it comes from the
// table or from a request, so it is always written escaped.
Escaped ValueOf(const EntryView& view, std::uint16_t field) {
    return Escaped{std::string_view(FieldValue(view.entry, field))};
}

// Opens a new row as well as its first cell, so the table must be open and the previous row
// closed.
constexpr std::string_view LightCell =
    "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
// Opens a further cell in a row that LightCell has started and that is still open.
constexpr std::string_view LightCellBeside =
    "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";

// One row of the third table: two fields side by side. Only the last row
// closes the table.
void WriteFieldPair(const EntryView& view, std::uint16_t left, std::uint16_t right,
                    bool closesTable) {
    WriteTemplate(LightCell);
    WriteTemplate("<B>%s</B> %s </TD></FONT> \n", {GuestFields[left].label, ValueOf(view, left)});
    WriteTemplate(LightCellBeside);
    // The two endings differ only in the closing TABLE tag; without it the next pair's LightCell
    // adds another row to the same table.
    if (closesTable) {
        WriteTemplate("<B>%s</B> %s </TD></TR></FONT></TABLE> \n",
                      {GuestFields[right].label, ValueOf(view, right)});
    } else {
        WriteTemplate("<B>%s</B> %s </TD></TR></FONT> \n",
                      {GuestFields[right].label, ValueOf(view, right)});
    }
}

// One READGOTO form of the navigation row whose record number travels hidden.
void WriteReadGotoButton(std::string_view openingCell, std::uint32_t record,
                         std::string_view caption) {
    // The caller supplies the opening cell because the first button of the row must open the row
    // too.
    WriteTemplate(openingCell);
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "READGOTO");
    WriteHiddenNumber("RECORD", static_cast<std::int32_t>(record));
    WriteTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                  {caption});
}

// The record-number box: the visitor may type another number before Send.
void WriteReadGotoBox(std::uint32_t record) {
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "READGOTO");
    // The box uses the same input name, RECORD, as the buttons' hidden number, so a typed number
    // reaches the same command. MAXLENGTH limits it to 7 characters, at most 9999999.
    WriteTemplate("<CENTER><INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%i%c SIZE=7 MAXLENGTH=7> \n",
                  {"RECORD", record});
    WriteTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n", {"Send"});
}

// Back on record 1 posts 0 and Next on the last posts recordCount + 1: the
// read commands wrap those round to the other end of the table.
void WriteReadNavigation(const EntryView& view) {
    // With entry 5 of 12 shown, Start posts 1, Back 4, Next 6 and End 12, while Send posts
    // whatever the box holds, 5 unless it was changed.
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteReadGotoButton("<TR><TD BGCOLOR=#00007F> \n", 1, "Start");
    WriteReadGotoButton("<TD BGCOLOR=#00007F> \n", view.number - 1, "Back");
    WriteReadGotoBox(view.number);
    WriteReadGotoButton("<TD BGCOLOR=#00007F> \n", view.number + 1, "Next");
    WriteReadGotoButton("<TD BGCOLOR=#00007F> \n", view.recordCount, "End");
    WriteTemplate("</TR></TABLE>\n");
}

}  // namespace

void WriteRecordBlock(const EntryView& view) {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER><B>Posted Date</B> %s <B>Time</B> %s</CENTER></TD></FONT>\n",
                  {ValueOf(view, DateField), ValueOf(view, TimeField)});
    WriteTemplate("<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER><B>Page #</B> %i <B> of </B> %i</CENTER></TD></TR></FONT></TABLE> \n",
                  {view.number, view.recordCount});

    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate(LightCell);
    WriteTemplate("<B>%s</B> %s </TD></TR></FONT>\n",
                  {GuestFields[NameField].label, ValueOf(view, NameField)});
    WriteTemplate(LightCell);
    WriteTemplate("<B>%s</B> %s </TD></TR></FONT></TABLE> \n",
                  {GuestFields[AddressField].label, ValueOf(view, AddressField)});

    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate(LightCell);
    // The city and state row is written out by hand; it differs from a WriteFieldPair row only by
    // a line break before the first cell's closing tags.
    WriteTemplate("<B>%s</B> %s \n", {GuestFields[CityField].label, ValueOf(view, CityField)});
    WriteTemplate("</TD></FONT> \n");
    WriteTemplate(LightCellBeside);
    WriteTemplate("<B>%s</B> %s </TD></TR></FONT> \n",
                  {GuestFields[StateField].label, ValueOf(view, StateField)});
    WriteFieldPair(view, CountryField, PostalField, false);
    WriteFieldPair(view, PhoneField, EmailField, false);
    // Only this pair passes true, since the comment that follows starts a table of its own.
    WriteFieldPair(view, FaxField, WebPageField, true);

    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate(LightCell);
    WriteTemplate("<B>%s</B> %s </TD></TR></FONT></TABLE> \n",
                  {GuestFields[CommentField].label, ValueOf(view, CommentField)});
}

void WriteRecordPage(std::string_view status, const EntryView& view) {
    WritePageHead("Read", status);
    // The deletion test is made here and not in WriteRecordBlock, so any other caller of the block
    // has to decide for itself whether to show a deleted entry. The navigation row stays either
    // way, which lets the visitor step past the gap.
    if (view.entry.deletionFlag != DeletedRecordFlag)
        WriteRecordBlock(view);
    WriteReadNavigation(view);
    WriteMenuBar();
    WriteFooter();
}
