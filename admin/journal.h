// The journal of the operator's changes: the file beside the table named
// like it with the extension .JNL (marrowby.JNL beside marrowby.DBF). Every
// change made through the tool or the moderation page (hide, restore,
// approve, reject, block add and remove, repair, undo) adds one line: when,
// who, from where, what, to which entry or text, and what is needed to undo
// it. Hiding clears an entry's password from the table, so the line keeps
// it: the journal is readable and writable by the table's owner alone
// (0600), and owned like the table.
//
// A line is six fields separated by tabs and ended by a line feed:
//
//   TIME  WHO  VIA  ACTION  SUBJECT  UNDO
//
// TIME is the local "YYYY-MM-DD HH:MM:SS"; VIA is "tool" or "page"; SUBJECT
// is an entry number, a block text or, for an undo, the number of the line
// undone; UNDO is "key=value" pairs separated by blanks. Every byte of a
// field that is not printable ASCII, every "%" and "=", and every blank in
// UNDO, is written as %XX, so that a line is always one line of six fields
// whatever a visitor typed. Lines are only ever appended, each by one
// write(2) on a descriptor opened with O_APPEND: the kernel puts each such
// write at the file's end whole, so two changes at once never mix their
// lines, and a change killed midway leaves at most its own last line cut
// short, which the reader passes over.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/tool_result.h"

struct JournalValue {
    std::string key;
    std::string value;
};

struct JournalLine {
    std::size_t number = 0;  // 1 for the file's first line
    std::string time;
    std::string who;
    std::string via;
    std::string action;
    std::string subject;
    std::vector<JournalValue> undo;

    // The value of key among undo, if the line holds one.
    std::optional<std::string_view> Undo(std::string_view key) const;
};

// The line as the journal holds it, line feed included.
std::string JournalText(const JournalLine& line);

// The lines of content, numbered in file order; a line cut short (no line
// feed) or not of six fields is passed over, and keeps its number.
std::vector<JournalLine> JournalLines(std::string_view content);

// Appends line (its time and number are set here) to the journal at path,
// creating it owned like table and for its owner alone when missing, and
// flushes it. Otherwise why not.
ToolResult AppendJournalLine(const std::string& path, const struct stat& table, JournalLine line);

// The journal's lines; a missing journal has none. Refused for a journal
// that is a link, not a regular file, of more than one link, owned by
// another account than the table's, or not readable.
ToolResult ReadJournal(const std::string& path, const struct stat& table,
                       std::vector<JournalLine>& lines);

// What the line did, for people: the subject quoted when it is a text.
std::string DescribedChange(const JournalLine& line);

// Whether action changes one entry (hide, restore, approve, reject).
bool IsEntryChange(std::string_view action);

// For each line undone, the number of the line of its undo.
std::map<std::size_t, std::size_t> UndoneLines(const std::vector<JournalLine>& lines);

// Why line may not be undone (an undo itself, undone already, a repair, a
// change the tool does not know), or the empty text when it may.
std::string UndoRefusal(const JournalLine& line, const std::map<std::size_t, std::size_t>& undone);
