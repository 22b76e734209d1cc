/*
 * Builds each expected page as one string, by filling template lines with FromTemplate, joining
 * them in page order and handing the body to Page for the frame. Small helpers produce the pieces
 * that recur, such as an input line, the start of a form or a navigation cell, and several leave
 * tags open for the caller to close. Padded sits under both entry conversions and RecordBytes,
 * which fix the stored widths. Results are compared byte for byte, so the blanks and line feeds at
 * line ends matter as much as the text.
 */
#include "tests/support/expected_entry_pages.h"

#include <vector>

namespace expected {

namespace {

// Opens a row and its first cell, where LightCellBeside opens only a further cell in the same row.
constexpr std::string_view LightRow =
    "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
constexpr std::string_view LightCellBeside =
    "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
// Each %c becomes a double quote and takes no argument, so this line needs two arguments, the
// method and the action, and Hidden needs two, the name and the value.
constexpr std::string_view FormStart = "<FORM METHOD=%c%s%c ACTION=%c%s%c> \n";
constexpr std::string_view Hidden = "<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%s%c> \n";
constexpr std::string_view Action = "/marrowby/marrowby.exe?";

std::string FieldInput(std::string_view label, std::string_view column, std::string_view value,
                       int size, int maxLength, std::string_view type = "TEXT") {
    // The type is spliced into the template itself, so the arguments start with the label. The
    // label's own trailing blank and the one after %s both stay, which leaves two blanks before
    // the input.
    std::string line = "%s <INPUT TYPE=%c" + std::string(type) +
                       "%c NAME=%c%s%c VALUE=%c%s%c SIZE=%c%i%c MAXLENGTH=%c%i%c> \n";
    // Only the value can hold a visitor's text, so it alone is escaped; labels and column names
    // are fixed.
    return FromTemplate(
        line, {label, column, Html{value}, std::to_string(size), std::to_string(maxLength)});
}

// Leaves the form open; the caller adds the fields and the closing tag.
std::string FormHead(std::string_view function) {
    return FromTemplate(FormStart, {"POST", Action}) +
           FromTemplate(Hidden, {"FILEBASE", "MARROWBY"}) +
           FromTemplate(Hidden, {"FUNCTION", function});
}

// The cell is opened before the form. recordLines must already be filled in, since it is appended
// as it stands, and has to close both the form and the cell.
std::string NavigationForm(std::string_view cellLine, std::string_view recordLines) {
    return FromTemplate(cellLine) + FromTemplate(FormStart, {"POST", Action}) +
           FromTemplate(Hidden, {"FILEBASE", "MARROWBY"}) +
           FromTemplate(Hidden, {"FUNCTION", "READGOTO"}) + std::string(recordLines);
}

// A signed 64-bit record lets the neighbours of a record number be written without wrapping: one
// below 0 is -1, not 4294967295.
std::string HiddenRecordButton(std::int64_t record, std::string_view label) {
    return FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%i%c> \n",
                        {"RECORD", std::to_string(record)}) +
           FromTemplate("<CENTER><INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                        {label});
}

}  // namespace

// With length 5, Ann gets two blanks and Annabel becomes Annab. The length counts bytes, not
// letters.
std::string Padded(std::string_view value, std::size_t length) {
    std::string text(value.substr(0, std::min(value.size(), length)));
    text.resize(length, ' ');
    return text;
}

guestbook::Entry TrimmedEntry(const guestbook::Entry& entry) {
    // Padding comes first because it also cuts to the stored length, and the cut may expose a
    // blank. A city of 19 letters, a blank and more text is cut to 20 bytes, then trimmed to the
    // 19 letters.
    guestbook::Entry trimmed = PaddedEntry(entry);
    for (std::string* value :
         {&trimmed.name, &trimmed.address, &trimmed.city, &trimmed.state, &trimmed.country,
          &trimmed.postal, &trimmed.phone, &trimmed.email, &trimmed.fax, &trimmed.webPage,
          &trimmed.comment, &trimmed.password}) {
        // For a value of blanks alone the search gives npos, and adding 1 wraps to 0, so
        // everything is erased and the value ends up empty.
        value->erase(value->find_last_not_of(' ') + 1);
    }
    return trimmed;
}

guestbook::Entry PaddedEntry(const guestbook::Entry& entry) {
    // These widths have to agree with those in RecordBytes. Designated initializers must also
    // follow the order in which Entry declares its members.
    return {.name = Padded(entry.name, 40),
            .address = Padded(entry.address, 40),
            .city = Padded(entry.city, 20),
            .state = Padded(entry.state, 20),
            .country = Padded(entry.country, 20),
            .postal = Padded(entry.postal, 20),
            .phone = Padded(entry.phone, 20),
            .email = Padded(entry.email, 40),
            .fax = Padded(entry.fax, 20),
            .webPage = Padded(entry.webPage, 60),
            .comment = Padded(entry.comment, 254),
            .password = Padded(entry.password, 8)};
}

// Four tables share a single form: it opens in the first, with the name and address, and closes in
// the last, after the password and the Send button.
std::string EntryFormBody(EntryMode mode, const guestbook::Entry& shown, std::uint32_t record) {
    std::string body =
        FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") + FromTemplate(LightRow);
    // A new entry has no number yet, so record is ignored here; MODIFY posts it in a hidden field.
    if (mode == EntryMode::New) {
        body += FormHead("NEW");
    } else {
        body +=
            FormHead("MODIFY") + FromTemplate("<INPUT TYPE=%cHIDDEN%c NAME=%c%s%c VALUE=%c%i%c> \n",
                                              {"RECORD", std::to_string(record)});
    }
    body += FieldInput("Name ", "NAME", shown.name, 40, 40) + FromTemplate("</TD></TR></FONT> \n") +
            FromTemplate(LightRow) + FieldInput("Address ", "ADDRESS", shown.address, 40, 40) +
            FromTemplate("</TD></TR></FONT></TABLE> \n");

    // size is the visible width and maxLength the typing limit. They differ for the web page,
    // which shows 40 characters but accepts the 60 that are stored.
    struct Cell {
        std::string_view label, column, value;
        int size, maxLength;
    };
    // The cells hold views into shown and copy no text, so they must not outlive it.
    const std::vector<std::pair<Cell, Cell>> rows = {
        {{"City ", "CITY", shown.city, 20, 20}, {"State/Province ", "STATE", shown.state, 20, 20}},
        {{"Country ", "COUNTRY", shown.country, 20, 20},
         {"Postal Code ", "POSTAL", shown.postal, 20, 20}},
        {{"Phone ", "PHONE", shown.phone, 20, 20}, {"Email ", "EMAIL", shown.email, 40, 40}},
        {{"Fax ", "FAX", shown.fax, 20, 20}, {"Web Page ", "WEBPAGE", shown.webPage, 40, 60}},
    };
    // Unlike the first table's line, this one has a blank before the line feed, as do the two
    // tables that follow.
    body += FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n");
    // Counted by index because the last pair, i = 3, must also close the table.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [left, right] = rows[i];
        body += FromTemplate(LightRow) +
                FieldInput(left.label, left.column, left.value, left.size, left.maxLength) +
                FromTemplate("</TD></FONT> \n") + FromTemplate(LightCellBeside) +
                FieldInput(right.label, right.column, right.value, right.size, right.maxLength) +
                FromTemplate(i + 1 < rows.size() ? "</TD></TR></FONT> \n"
                                                 : "</TD></TR></FONT></TABLE> \n");
    }

    // The row and column counts are literal digits in the template, so only the name, the limit of
    // 254 and the escaped comment are passed as arguments.
    body +=
        FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") + FromTemplate(LightRow) +
        FromTemplate("%s \n", {"Comment "}) +
        FromTemplate(
            "<CENTER><TEXTAREA NAME=%c%s%c ROWS=%c4%c COLS=%c60%c MAXLENGTH=%c%i%c> %s</TEXTAREA></CENTER> \n",
            {"COMMENT", "254", Html{shown.comment}}) +
        FromTemplate("</TD></TR></FONT></TABLE> \n");

    // The password input is given an empty value instead of shown.password, so a stored password
    // would show up as a difference.
    body += FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
            FromTemplate(LightRow) + FromTemplate("<CENTER> \n") +
            FieldInput("Password ", "PASSWORD", "", 8, 8, "PASSWORD") +
            FromTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c> </CENTER> \n", {"Send"}) +
            FromTemplate("</TD></TR></FONT></FORM></TABLE> \n");
    return body;
}

std::string EntryFormPage(EntryMode mode, std::string_view status, const guestbook::Entry& shown,
                          std::uint32_t record) {
    // The page for MODIFY is titled Update, the same title as the page that asks for the record
    // number.
    return Page(mode == EntryMode::New ? "New" : "Update", status,
                EntryFormBody(mode, shown, record));
}

// The form posts UPDATE with the RECORD typed in, and the entry form then posts MODIFY. Both
// button captions fill one template line, Send first and Reset second.
std::string UpdateSelectionPage(std::string_view status) {
    std::string body =
        FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") + FromTemplate(LightRow) +
        FormHead("UPDATE") +
        FromTemplate("<BR><CENTER>Page: <INPUT TYPE=%cTEXT%c NAME=%c%s%c SIZE=7 MAXLENGTH=7> \n",
                     {"RECORD"}) +
        FromTemplate(
            " <INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c><INPUT TYPE=%creset%c VALUE=%c%s%c></CENTER></FORM></TD>"
            "</TR></FONT> \n",
            {"Send", "Reset"}) +
        FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n") +
        FromTemplate("<CENTER>Enter Update Page Record Number</CENTER></TD></TR></FONT></TABLE>\n");
    return Page("Update", status, body);
}

// The number is posted as PAGE here, not as RECORD, and the password goes in the same form. The
// ampersand in the caption belongs to the template text, so it stays unescaped.
std::string DeletePage(std::string_view status) {
    std::string body =
        FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") + FromTemplate(LightRow) +
        FormHead("DELETE") +
        FromTemplate("<BR><CENTER>Page: <INPUT TYPE=%cTEXT%c NAME=%c%s%c SIZE=7 MAXLENGTH=7> \n",
                     {"PAGE"}) +
        FromTemplate(" Password: <INPUT TYPE=%cPASSWORD%c NAME=%c%s%c SIZE=8 MAXLENGTH=8> \n",
                     {"PASSWORD"}) +
        FromTemplate(
            " <INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c><INPUT TYPE=%creset%c VALUE=%c%s%c></CENTER></FORM></TD>"
            "</TR></FONT> \n",
            {"Send", "Reset"}) +
        FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=5 COLOR=#FFFFFF> \n") +
        FromTemplate(
            "<CENTER> Enter Delete/Undelete Page Number & Password </CENTER></TD></TR></FONT></TABLE>\n");
    return Page("Delete", status, body);
}

// One row of five forms, each posting READGOTO with its own RECORD. At record 3 of 10 they carry
// 1, 2, 3, 4 and 10. Nothing is clamped: at record 1 Back posts 0, and at the last record Next
// posts one past the end.
std::string RecordNavigation(std::uint32_t currentRecord, std::uint32_t recordCount) {
    constexpr std::string_view DarkCell = "<TD BGCOLOR=#00007F> \n";
    return FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%>\n") +
           NavigationForm("<TR><TD BGCOLOR=#00007F> \n", HiddenRecordButton(1, "Start")) +
           NavigationForm(DarkCell, HiddenRecordButton(std::int64_t{currentRecord} - 1, "Back")) +
           NavigationForm(
               DarkCell,
               FromTemplate("<CENTER><INPUT TYPE=%cTEXT%c NAME=%c%s%c VALUE=%c%i%c SIZE=7 "
                            "MAXLENGTH=7> \n",
                            {"RECORD", std::to_string(currentRecord)}) +
                   FromTemplate("<INPUT TYPE=%cSUBMIT%c VALUE=%c%s%c></CENTER></FORM></TD> \n",
                                {"Send"})) +
           NavigationForm(DarkCell, HiddenRecordButton(std::int64_t{currentRecord} + 1, "Next")) +
           NavigationForm(DarkCell, HiddenRecordButton(recordCount, "End")) +
           FromTemplate("</TR></TABLE>\n");
}

std::string RecordPage(std::string_view status, const guestbook::Entry& shown,
                       std::uint32_t currentRecord, std::uint32_t recordCount,
                       std::string_view date, std::string_view time) {
    // date and time go both to the record block and to the footer, so an entry whose own time
    // differs from the footer's cannot be described by this function.
    return Page("Read", status,
                RecordBlock(shown, currentRecord, recordCount, date, time) +
                    RecordNavigation(currentRecord, recordCount),
                date, time);
}

std::string HiddenRecordPage(std::string_view status, std::uint32_t currentRecord,
                             std::uint32_t recordCount) {
    // No date or time is passed, so the footer takes Page's default, the pinned clock.
    return Page("Read", status, RecordNavigation(currentRecord, recordCount));
}

std::string RecordBytes(char flag, std::string_view date, std::string_view time,
                        const guestbook::Entry& entry) {
    // The flag, date and time take 1 + 10 + 8 = 19 bytes and the twelve values 562, 581 in all.
    // Raw values may be passed, as each is cut and padded here. A changed width would shift every
    // later field, and with it the records after this one.
    return std::string(1, flag) + Padded(date, 10) + Padded(time, 8) + Padded(entry.name, 40) +
           Padded(entry.address, 40) + Padded(entry.city, 20) + Padded(entry.state, 20) +
           Padded(entry.country, 20) + Padded(entry.postal, 20) + Padded(entry.phone, 20) +
           Padded(entry.email, 40) + Padded(entry.fax, 20) + Padded(entry.webPage, 60) +
           Padded(entry.comment, 254) + Padded(entry.password, 8);
}

}  // namespace expected
