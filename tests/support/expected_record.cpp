/*
 * Builds the part of the record page that shows one entry, and fills in the text that stands for
 * fields left empty. The two steps are separate: RecordBlock prints the values it is given, so a
 * caller who expects the filler passes the entry through StoredEntry first.
 */
#include "tests/support/expected_record.h"

namespace expected {

namespace {

const char* const LightCell = "<TR><TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";
const char* const LightCellBeside = "<TD BGCOLOR=#A6CAF0><FONT FACE=ARIAL SIZE=4 COLOR=#000000> \n";

// Writes one row of two labelled values, escaping the values but not the labels. closesTable is
// true for the last row of a table, here the one with fax and web page.
std::string Pair(std::string_view leftLabel, std::string_view left, std::string_view rightLabel,
                 std::string_view right, bool closesTable) {
    return FromTemplate(LightCell) +
           FromTemplate("<B>%s</B> %s </TD></FONT> \n", {leftLabel, Html{left}}) +
           FromTemplate(LightCellBeside) +
           FromTemplate(closesTable ? "<B>%s</B> %s </TD></TR></FONT></TABLE> \n"
                                    : "<B>%s</B> %s </TD></TR></FONT> \n",
                        {rightLabel, Html{right}});
}

}  // namespace

// Works on its own copy, so the caller's entry is unchanged. Name and password are left as they
// are even when empty. A value of blanks alone is not empty here and keeps its blanks.
guestbook::Entry StoredEntry(guestbook::Entry entry) {
    for (std::string* value :
         {&entry.address, &entry.city, &entry.state, &entry.country, &entry.postal, &entry.phone,
          &entry.email, &entry.fax, &entry.webPage, &entry.comment}) {
        if (value->empty())
            *value = "No Entry";
    }
    return entry;
}

// Writes four tables: heading, name and address, the paired fields, and the comment; the password
// is not shown. City and state are spelled out instead of using Pair because a line feed stands
// between the city and the end of its cell, which Pair would not write.
std::string RecordBlock(const guestbook::Entry& entry, std::uint32_t currentRecord,
                        std::uint32_t recordCount, std::string_view date, std::string_view time) {
    return FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
           FromTemplate("<TR><TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n") +
           FromTemplate("<CENTER><B>Posted Date</B> %s <B>Time</B> %s</CENTER></TD></FONT>\n",
                        {Html{date}, Html{time}}) +
           FromTemplate("<TD BGCOLOR=#00007F><FONT FACE=ARIAL SIZE=4 COLOR=#FFFFFF> \n") +
           FromTemplate(
               "<CENTER><B>Page #</B> %i <B> of </B> %i</CENTER></TD></TR></FONT></TABLE> \n",
               {std::to_string(currentRecord), std::to_string(recordCount)}) +
           FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
           FromTemplate(LightCell) +
           FromTemplate("<B>%s</B> %s </TD></TR></FONT>\n", {"Name ", Html{entry.name}}) +
           FromTemplate(LightCell) +
           FromTemplate("<B>%s</B> %s </TD></TR></FONT></TABLE> \n",
                        {"Address ", Html{entry.address}}) +
           FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
           FromTemplate(LightCell) + FromTemplate("<B>%s</B> %s \n", {"City ", Html{entry.city}}) +
           FromTemplate("</TD></FONT> \n") + FromTemplate(LightCellBeside) +
           FromTemplate("<B>%s</B> %s </TD></TR></FONT> \n",
                        {"State/Province ", Html{entry.state}}) +
           Pair("Country ", entry.country, "Postal Code ", entry.postal, false) +
           Pair("Phone ", entry.phone, "Email ", entry.email, false) +
           Pair("Fax ", entry.fax, "Web Page ", entry.webPage, true) +
           FromTemplate("<TABLE BORDER=2 BGCOLOR=#00007F WIDTH=100%%> \n") +
           FromTemplate(LightCell) +
           FromTemplate("<B>%s</B> %s </TD></TR></FONT></TABLE> \n",
                        {"Comment ", Html{entry.comment}});
}

}  // namespace expected
