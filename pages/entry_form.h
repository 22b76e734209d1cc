// The entry form: the page on which a visitor signs the guestbook (NEW) and
// on which an existing entry is edited (MODIFY). It is always filled from the
// entry it is given: empty for a fresh form, the visitor's own values when a
// submission comes back for correction, the stored entry for an edit.
#pragma once

#include <cstdint>
#include <string_view>

#include "pages/entry_view.h"

enum class EntryFormMode : std::uint16_t {
    New = 0,     // posts FUNCTION "NEW"
    Modify = 1,  // posts FUNCTION "MODIFY" and the entry's number as RECORD
};

// One labelled text input for a field, holding the entry's value.
void WriteFieldInput(const GuestEntry& entry, std::uint16_t fieldIndex);

// The whole page; the status line shows status.
void WriteEntryForm(std::string_view status, const EntryView& view, EntryFormMode mode);
