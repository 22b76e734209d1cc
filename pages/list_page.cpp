#include "pages/list_page.h"

#include <span>
#include <string_view>

#include "pages/form_lines.h"
#include "pages/page_frame.h"
#include "request/output_stream.h"

namespace {

constexpr std::string_view NoEntry = "No Entry";
constexpr std::string_view HeadingCell =
    "<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n";
constexpr std::string_view ValueCell =
    "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";

void WriteHeadingRow() {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n");
    WriteTemplate("<CENTER><B>Page</B></CENTER> </TD></FONT> \n");
    WriteTemplate(HeadingCell);
    WriteTemplate("<CENTER><B>%s</B></CENTER> </TD></FONT> \n", {GuestFields[DateField].label});
    WriteTemplate(HeadingCell);
    WriteTemplate("<CENTER><B>%s</B></CENTER> </TD></FONT> \n", {GuestFields[TimeField].label});
    WriteTemplate(HeadingCell);
    WriteTemplate("<CENTER><B>%s</B></CENTER> </TD></TR></FONT> \n",
                  {GuestFields[NameField].label});
}

// The row's button posts READGOTO with the number padded by a blank on each
// side; the number reader drops the blanks again.
void WriteRecordButton(std::uint32_t record) {
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0> \n");
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "READGOTO");
    WriteTemplate("<INPUT TYPE=%cSUBMIT%c NAME=%c%s%c VALUE=%c %i %c></FORM></TD> \n",
                  {"RECORD", record});
}

Escaped ValueOf(const GuestEntry& entry, std::uint16_t field) {
    return Escaped{std::string_view(FieldValue(entry, field))};
}

// A deleted entry keeps its number button but shows nothing of itself; its
// row is left without a TR end tag: the page's bytes stay as visitors'
// browsers and the golden pages have them.
void WriteEntryCells(const GuestEntry& entry) {
    WriteTemplate(ValueCell);
    if (entry.deletionFlag == DeletedRecordFlag) {
        WriteTemplate("%s </TD></FONT> \n", {NoEntry});
        WriteTemplate(ValueCell);
        WriteTemplate("%s </TD></FONT> \n", {NoEntry});
        WriteTemplate(ValueCell);
        WriteTemplate("%s </TD></FONT> \n", {NoEntry});
        return;
    }
    WriteTemplate("%s </TD></FONT> \n", {ValueOf(entry, DateField)});
    WriteTemplate(ValueCell);
    WriteTemplate("%s </TD></FONT> \n", {ValueOf(entry, TimeField)});
    WriteTemplate(ValueCell);
    WriteTemplate("%s </TD></TR></FONT> \n", {ValueOf(entry, NameField)});
}

void WriteEntryRows(std::span<const ListRow> rows) {
    for (const ListRow& row : rows) {
        WriteRecordButton(row.number);
        WriteEntryCells(row.entry);
    }
}

void WriteListButton(std::string_view verb, std::uint32_t record, std::string_view caption) {
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", verb);
    WriteHiddenNumber("RECORD", static_cast<std::int32_t>(record));
    WriteTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                  {caption});
}

// The record-number box starts at the next value; the visitor may type
// another first record before Send.
void WriteListBox(std::uint32_t record) {
    WriteFormStart();
    WriteFileBaseInput();
    WriteHiddenInput("FUNCTION", "LISTNEXT");
    WriteTemplate("<CENTER><INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%i%c SIZE=7 MAXLENGTH=7> \n",
                  {"RECORD", record});
    WriteTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n", {"Send"});
}

// End posts recordCount as the header read with the window counted it.
void WriteListNavigation(std::uint32_t backValue, std::uint32_t nextValue,
                         std::uint32_t recordCount) {
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate("<TR><TD BGCOLOR=#00007F> \n");
    WriteListButton("LISTNEXT", 1, "Start");
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteListButton("LISTBACK", backValue, "Back");
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteListBox(nextValue);
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteListButton("LISTNEXT", nextValue, "Next");
    WriteTemplate("<TD BGCOLOR=#00007F> \n");
    WriteListButton("LISTNEXT", recordCount, "End");
    WriteTemplate("</TR></TABLE>\n");
}

}  // namespace

void WriteListPage(const ListRows& rows) {
    WritePageHead("List", "Ready");
    WriteHeadingRow();
    const std::uint32_t backValue = rows.window.first > ListStep ? rows.window.first - ListStep : 1;
    WriteEntryRows(rows.Shown());
    WriteTemplate("</TABLE> \n");
    WriteListNavigation(backValue, rows.Next(), rows.recordCount);
    WriteMenuBar();
    WriteFooter();
}
