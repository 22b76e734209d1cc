#include "pages/entry_form.h"

#include <string_view>

#include "pages/form_lines.h"
#include "pages/page_frame.h"
#include "request/output_stream.h"
#include "store/entry_match.h"
#include "text/ascii_text.h"

namespace {

// What a box of the form holds of a field: what the visitor typed, and
// nothing more, so that typing at its end adds to it. The trailing blanks
// the form-value reader and the table pad a value with are left out, as is
// the "No Entry" an optional field left empty is stored as. The password
// box is always empty: the stored password never leaves the server, and a
// visitor types the whole of it.
std::string_view ShownValue(const GuestEntry& entry, std::uint16_t fieldIndex) {
    if (fieldIndex == PasswordField)
        return {};
    const std::string_view value = WithoutTrailingBlanks(FieldValue(entry, fieldIndex));
    return IsEmptyFieldMark(fieldIndex, value) ? std::string_view{} : value;
}

// The four two-cell rows of the second table, left field then right field.
void WriteFieldPairRows(const GuestEntry& entry) {
    struct FieldPair {
        std::uint16_t left;
        std::uint16_t right;
    };
    constexpr FieldPair pairs[] = {{CityField, StateField},
                                   {CountryField, PostalField},
                                   {PhoneField, EmailField},
                                   {FaxField, WebPageField}};
    for (const FieldPair& pair : pairs) {
        WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
        WriteFieldInput(entry, pair.left);
        WriteTemplate("</TD></FONT> \n");
        WriteTemplate("<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
        WriteFieldInput(entry, pair.right);
        if (pair.left != FaxField) {
            WriteTemplate("</TD></TR></FONT> \n");
        } else {
            WriteTemplate("</TD></TR></FONT></TABLE> \n");
        }
    }
}

}  // namespace

void WriteFieldInput(const GuestEntry& entry, std::uint16_t fieldIndex) {
    const FieldDef& field = GuestFields[fieldIndex];
    // The password box hides what is typed in it; every other byte of the
    // line is the same for every field.
    std::string_view inputTemplate =
        fieldIndex == PasswordField
            ? "%s <INPUT TYPE=%cPASSWORD%c NAME=%c%s%c VALUE=%c%s%c SIZE=%c%i%c MAXLENGTH=%c%i%c> \n"
            : "%s <INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%s%c SIZE=%c%i%c MAXLENGTH=%c%i%c> \n";
    WriteTemplate(inputTemplate,
                  {field.label, field.columnName, Escaped{ShownValue(entry, fieldIndex)},
                   field.displayWidth, field.storedLength});
}

void WriteEntryForm(std::string_view status, const EntryView& view, EntryFormMode mode) {
    const GuestEntry& entry = view.entry;
    WritePageHead(mode == EntryFormMode::New ? "New" : "Update", status);
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n");
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
    WriteFormStart();
    WriteFileBaseInput();
    if (mode == EntryFormMode::New) {
        WriteHiddenInput("FUNCTION", "NEW");
    } else {
        WriteHiddenInput("FUNCTION", "MODIFY");
        WriteHiddenNumber("RECORD", static_cast<std::int32_t>(view.number));
    }
    WriteFieldInput(entry, NameField);
    WriteTemplate("</TD></TR></FONT> \n");
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
    WriteFieldInput(entry, AddressField);
    WriteTemplate("</TD></TR></FONT></TABLE> \n");

    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteFieldPairRows(entry);

    const FieldDef& comment = GuestFields[CommentField];
    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
    WriteTemplate("%s \n", {comment.label});
    WriteTemplate(
        "<CENTER><TEXTAREA NAME=%c%s%c ROWS=%c4%c COLS=%c60%c MAXLENGTH=%c%i%c> %s</TEXTAREA></CENTER> \n",
        {comment.columnName, comment.storedLength, Escaped{ShownValue(entry, CommentField)}});
    WriteTemplate("</TD></TR></FONT></TABLE> \n");

    WriteTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    WriteTemplate("<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n");
    WriteTemplate("<CENTER> \n");
    WriteFieldInput(entry, PasswordField);
    WriteTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c> </CENTER> \n", {"Send"});
    WriteTemplate("</TD></TR></FONT></FORM></TABLE> \n");
    WriteMenuBar();
    WriteFooter();
}
