// Whether an entry holds a text: the comparison the operator's `hide
// --match` and the block list make. The text is taken as an entry would
// hold it had a visitor typed it (ComparedText), and is looked for anywhere
// in the value, the letters A-Z without case, a run of blanks on either
// side counting as one blank. Only what a visitor typed is looked at: the
// "No Entry" the guestbook stores for an optional field left empty holds
// no text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/table_layout.h"

// The fields a text is looked for in when none is named: the typed ones
// but the password.
inline constexpr std::uint16_t FirstMatchedField = 2;  // NAME
inline constexpr std::uint16_t LastMatchedField = 12;  // COMMENT

// What the guestbook stores for an optional field posted empty.
inline constexpr std::string_view EmptyFieldMark = "No Entry";

// True when value (trailing blanks ignored) is the mark of an optional
// field left empty: ADDRESS to COMMENT holding exactly "No Entry".
bool IsEmptyFieldMark(std::uint16_t field, std::string_view value);

// text as the guestbook stores what a visitor types: folded to ASCII
// (text/ascii_fold.h), only the characters 0x20 to 0x7E kept; then runs
// of blanks as one blank and the trailing blanks cut. The letter case is
// kept. Empty when nothing of text is left.
std::string ComparedText(std::string_view text);

// ComparedText with the letters A-Z lowered: what the functions below
// look for. An empty match text is found nowhere.
std::string MatchText(std::string_view text);

// field's value of entry as the table would store it
// (store/dbase_record.h: no leading blanks, only the bytes it keeps), the
// trailing blanks cut.
std::string StoredFieldText(const GuestEntry& entry, std::uint16_t field);

// A stored value folded as the block list compares texts: runs of blanks
// as one blank, the trailing blanks cut, the letters A-Z lowered. Two
// values that differ only in case and blanks fold the same.
std::string FoldedValue(std::string_view stored);

// True when stored folds to folded (from FoldedValue): the same comparison,
// made as the bytes are read, so a value that differs early costs no more
// than those bytes.
bool FoldsTo(std::string_view stored, std::string_view folded);

// True when field's value of entry, as the table stores
// it (store/dbase_record.h), holds matchText (from MatchText).
bool FieldHoldsText(const GuestEntry& entry, std::uint16_t field, std::string_view matchText);

// The same for any of the fields NAME to COMMENT.
bool EntryHoldsText(const GuestEntry& entry, std::string_view matchText);
