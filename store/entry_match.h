// Whether an entry holds a text: the comparison the operator's `hide
// --match` and the block list make, which is the guestbook search's default
// one (store/ascii_text.h): the text anywhere in the value, the letters A-Z
// without case, the text's trailing blanks ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The fields a text is looked for in when none is named: the typed ones
// but the password.
inline constexpr std::uint16_t FirstMatchedField = 2;  // NAME
inline constexpr std::uint16_t LastMatchedField = 12;  // COMMENT

// text as the comparison takes it: trailing blanks cut, A-Z lowered.
std::string MatchText(std::string_view text);

// True when field's value in the slot's record buffer, as the table stores
// it (store/dbase_record.h), holds matchText (from MatchText).
bool FieldHoldsText(std::uint16_t slot, std::uint16_t field, std::string_view matchText);

// The same for any of the fields NAME to COMMENT.
bool EntryHoldsText(std::uint16_t slot, std::string_view matchText);
