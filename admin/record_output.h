// How the tool writes entries: a line of text for people, CSV (RFC 4180)
// and JSON for scripts. Every writer takes an entry as the store read it
// (its values' trailing blanks cut) and its number. Text and CSV show values printable
// (admin/printable_text.h); JSON escapes every byte it does not write as it is, so it holds each
// value exactly. CSV and JSON give an optional field left empty as empty, not as the "No Entry" the
// table stores for it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "admin/tool_result.h"
#include "store/entry_state.h"
#include "store/table_layout.h"

// An entry's state (store/entry_state.h) as the tool names it.
std::string_view StatusName(EntryState status);

// A field's value of entry without its trailing blanks.
std::string_view StoredValue(const GuestEntry& entry, std::uint16_t field);

// Which password column a CSV or JSON record carries.
enum class PasswordColumn : std::uint8_t {
    Left,      // none: the password is not written
    Stored,    // the stored password itself (export --with-passwords)
    SetOrNone  // "set" or "none" (show)
};

// CSV: the header line and one record, each ended by CR LF.
void AppendCsvHeader(std::string& out, PasswordColumn password);
void AppendCsvRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                     PasswordColumn password);
void AppendCsvRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                     PasswordColumn password, EntryState status);

// JSON: one object, the record's number first and then its status and
// values, the keys in the order of the CSV columns.
void AppendJsonRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                      PasswordColumn password);
void AppendJsonRecord(std::string& out, const GuestEntry& entry, std::uint32_t number,
                      PasswordColumn password, EntryState status);

// One line for people: number, status, date, time, name, city, country,
// e-mail and the start of the comment.
void AppendTextLine(std::string& out, const GuestEntry& entry, std::uint32_t number);
void AppendTextLine(std::string& out, const GuestEntry& entry, std::uint32_t number,
                    EntryState status);
// The same with label written in the number's place ("3@5f0c2a91").
void AppendTextLine(std::string& out, const GuestEntry& entry, std::string_view label,
                    EntryState status);

// The field's value as a CSV field or a JSON string. A CSV field that
// starts with "=", "+", "-", "@", a tab or a carriage return gets a "'"
// before it, so that no spreadsheet opening the file takes it for a formula.
void AppendCsvField(std::string& out, std::string_view value);
void AppendJsonString(std::string& out, std::string_view value);

// Writes out to standard output; false when it could not be written whole
// (a closed pipe, a full disk).
bool WriteStandardOutput(std::string_view out);
// The same as a command's result: exit status 1, with no words of its own,
// when out could not be written whole.
ToolResult WrittenToStandardOutput(std::string_view out);

// What a walk through the whole table writes, passed on to standard output
// a stretch at a time, so that an export of a large table never holds it
// all in memory.
class StreamedOutput {
  public:
    std::string& text() { return text_; }
    // Passes the text on once it has grown past a stretch.
    void Pass();
    // Passes on the rest; false when anything could not be written.
    bool Finish();

  private:
    std::string text_;
    bool written_ = true;
};
