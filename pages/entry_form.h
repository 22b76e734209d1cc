// The entry form: the page on which a visitor signs the guestbook (NEW) and
// on which an existing entry is edited (MODIFY). It is always filled from the
// slot's record buffer: empty for a fresh form, the visitor's own values when
// a submission comes back for correction, the stored entry for an edit.
#pragma once

#include <cstdint>
#include <string_view>

enum class EntryFormMode : std::uint16_t {
    New = 0,     // posts FUNCTION "NEW"
    Modify = 1,  // posts FUNCTION "MODIFY" and the slot's currentRecord as RECORD
};

// One labelled text input for a field of the slot, holding its current value.
void WriteFieldInput(std::uint16_t slot, std::uint16_t fieldIndex);

// The whole page; the status line shows status.
void WriteEntryForm(std::string_view status, std::uint16_t slot, EntryFormMode mode);
