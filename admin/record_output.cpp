/*
 * Turns guestbook entries into CSV, JSON or a line of text appended to the caller's string, and
 * passes finished text to standard output. The overloads without a status take it from RecordState
 * and forward to those with one. Values come through StoredValue, and for CSV and JSON also
 * through ExportedValue, before they are escaped. The CSV header, the CSV record and the JSON
 * record walk the same field range and apply the same password test, so their columns agree only
 * while all three change together. For long output, a caller fills StreamedOutput's text, calls
 * Pass as it goes and Finish at the end.
 */
#include "admin/record_output.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "admin/printable_text.h"
#include "store/entry_match.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

// The table's columns after record and status: every field but the
// password, then the password when it is written.
constexpr std::uint16_t LastValueField = CommentField;

// Lowers a copy, leaving the layout's own name as it is; the CSV header and the JSON keys both
// come from here, so they match.
std::string LoweredColumnName(std::uint16_t field) {
    std::string name(GuestFields[field].columnName);
    for (char& character : name) character = LowerAsciiLetter(character);
    return name;
}

// Meant for Stored and SetOrNone: callers leave the column out for Left before asking. Without
// Stored, only whether a password exists is told.
std::string_view PasswordText(const GuestEntry& entry, PasswordColumn password) {
    if (password == PasswordColumn::Stored)
        return StoredValue(entry, PasswordField);
    return StoredValue(entry, PasswordField).empty() ? "none" : "set";
}

// Cut or padded with blanks to exactly width characters, printable.
void AppendFitted(std::string& out, std::string_view value, std::size_t width) {
    // The cut comes before the padding, so the subtraction below cannot go under zero: "live" at
    // width 7 gets three blanks, "deleted" none.
    const std::string_view kept = value.substr(0, width);
    AppendPrintable(out, kept);
    out.append(width - kept.size(), ' ');
}

// What a spreadsheet would take for a formula when a cell starts with it.
constexpr std::string_view FormulaStarts = "=+-@\t\r";

// A value for scripts: what the visitor typed, so an optional field left
// empty is empty rather than the guestbook's "No Entry".
std::string_view ExportedValue(const GuestEntry& entry, std::uint16_t field) {
    const std::string_view value = StoredValue(entry, field);
    return IsEmptyFieldMark(field, value) ? std::string_view{} : value;
}

}  // namespace

std::string_view StatusName(EntryState status) {
    switch (status) {
        case EntryState::Live:
            return "live";
        case EntryState::Deleted:
            return "deleted";
        case EntryState::Hidden:
            return "hidden";
        case EntryState::Held:
            return "held";
    }
    // Reached only by a value outside the four enumerators.
    return "live";
}

std::string_view StoredValue(const GuestEntry& entry, std::uint16_t field) {
    return WithoutTrailingBlanks(FieldValue(entry, field));
}

void AppendCsvField(std::string& out, std::string_view value) {
    std::string cell;
    // The test is on the raw value, because AppendPrintable turns a tab or carriage return into
    // "?" and the start would no longer show: a tab followed by "x" becomes "'?x".
    if (!value.empty() && FormulaStarts.find(value[0]) != std::string_view::npos)
        cell += '\'';
    AppendPrintable(cell, value);
    // Line breaks need no test here, as AppendPrintable has already replaced them. A quote inside
    // a quoted cell is doubled: a,"b" is written as "a,""b""".
    if (cell.find_first_of(",\"") == std::string::npos) {
        out += cell;
        return;
    }
    out += '"';
    for (char character : cell) {
        if (character == '"')
            out += '"';
        out += character;
    }
    out += '"';
}

void AppendJsonString(std::string& out, std::string_view value) {
    constexpr std::string_view Hex = "0123456789abcdef";
    out += '"';
    for (char character : value) {
        const auto code = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\') {
            out += '\\';
            out += character;
        } else if (code < 0x20 || code >= 0x7F) {
            // Control bytes, and the bytes past ASCII, which the table does
            // not say the encoding of, as \u00XX: the text stays valid JSON
            // whatever the bytes are, read as Latin-1.
            out += "\\u00";
            out += Hex[code >> 4];
            out += Hex[code & 0x0F];
        } else {
            out += character;
        }
    }
    out += '"';
}

void AppendCsvHeader(std::string& out, PasswordColumn password) {
    out += "record,status";
    for (std::uint16_t field = DateField; field <= LastValueField; ++field) {
        out += ',';
        out += LoweredColumnName(field);
    }
    if (password != PasswordColumn::Left)
        out += ",password";
    out += "\r\n";
}

void AppendCsvRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                     PasswordColumn password) {
    AppendCsvRecord(out, entry, number, password, RecordState(entry));
}

// The status column shows what the caller passes, even where RecordState would say otherwise of
// the entry.
void AppendCsvRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                     PasswordColumn password, EntryState status) {
    out += std::to_string(number);
    out += ',';
    out += StatusName(status);
    for (std::uint16_t field = DateField; field <= LastValueField; ++field) {
        out += ',';
        AppendCsvField(out, ExportedValue(entry, field));
    }
    if (password != PasswordColumn::Left) {
        out += ',';
        AppendCsvField(out, PasswordText(entry, password));
    }
    out += "\r\n";
}

void AppendJsonRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                      PasswordColumn password) {
    AppendJsonRecord(out, entry, number, password, RecordState(entry));
}

// Writes the bare object, with no comma or line end after it: a caller writing several has to
// separate them. The number is a JSON number; the other values are strings.
void AppendJsonRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                      PasswordColumn password, EntryState status) {
    out += "{\"record\": ";
    out += std::to_string(number);
    out += ", \"status\": ";
    AppendJsonString(out, StatusName(status));
    for (std::uint16_t field = DateField; field <= LastValueField; ++field) {
        out += ", ";
        AppendJsonString(out, LoweredColumnName(field));
        out += ": ";
        AppendJsonString(out, ExportedValue(entry, field));
    }
    if (password != PasswordColumn::Left) {
        out += ", \"password\": ";
        AppendJsonString(out, PasswordText(entry, password));
    }
    out += '}';
}

void AppendTextLine(std::string& out, const GuestEntry& entry, std::uint32_t number) {
    AppendTextLine(out, entry, number, RecordState(entry));
}

void AppendTextLine(std::string& out, const GuestEntry& entry, std::uint32_t number,
                    EntryState status) {
    // The temporary string lives until the call returns, so the label may be a view of it.
    AppendTextLine(out, entry, std::to_string(number), status);
}

void AppendTextLine(std::string& out, const GuestEntry& entry, std::string_view label,
                    EntryState status) {
    // The test keeps the unsigned subtraction from wrapping. "42" gets four blanks before it; a
    // longer label such as "3@5f0c2a91" is written whole and pushes the rest of the line right.
    if (label.size() < 6)
        out.append(6 - label.size(), ' ');
    out += label;
    out += "  ";
    // Seven is the length of "deleted", the longest status name.
    AppendFitted(out, StatusName(status), 7);
    out += "  ";
    AppendPrintable(out, StoredValue(entry, DateField));
    out += ' ';
    AppendPrintable(out, StoredValue(entry, TimeField));
    out += "  ";
    // The text line uses StoredValue, not ExportedValue, so an optional field left empty shows the
    // mark the table stores for it.
    AppendFitted(out, StoredValue(entry, NameField), 24);
    out += "  ";
    AppendFitted(out, StoredValue(entry, CityField), 14);
    out += "  ";
    AppendFitted(out, StoredValue(entry, CountryField), 12);
    out += "  ";
    AppendFitted(out, StoredValue(entry, EmailField), 28);
    out += "  ";
    AppendPrintable(out, StoredValue(entry, CommentField).substr(0, 40));
    // The padding of an entry without a comment is not kept.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
}

bool WriteStandardOutput(std::string_view out) {
    if (out.empty())
        return true;
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
}

ToolResult WrittenToStandardOutput(std::string_view out) {
    return WriteStandardOutput(out) ? ToolResult::Done() : ToolResult::Said(ExitCouldNot);
}

// The stretch of 65536 bytes is a threshold, not a cap: the text may pass it by whatever was
// appended since the last call. A failed write is not reported here but remembered for Finish.
void StreamedOutput::Pass() {
    constexpr std::size_t Stretch = 64u << 10;
    if (text_.size() < Stretch)
        return;
    // The write stands first so that it is tried even after an earlier failure, while the && keeps
    // that failure from being forgotten. The text is dropped either way, which keeps memory
    // bounded.
    written_ = WriteStandardOutput(text_) && written_;
    text_.clear();
}

// Has to be called once the walk ends: text still under the stretch is written nowhere else. The
// answer covers the earlier passes too.
bool StreamedOutput::Finish() {
    written_ = WriteStandardOutput(text_) && written_;
    text_.clear();
    return written_;
}
