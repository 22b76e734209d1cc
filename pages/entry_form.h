// The entry form: the page on which a visitor signs the guestbook (NEW) and
// on which an existing entry is edited (MODIFY). It is always filled from the
// table's record buffer: empty for a fresh form, the visitor's own values when
// a submission comes back for correction, the stored entry for an edit.
#pragma once

#include <cstdint>
#include <string_view>

struct Table;

enum class EntryFormMode : std::uint16_t {
    New = 0,     // posts FUNCTION "NEW"
    Modify = 1,  // posts FUNCTION "MODIFY" and the table's currentRecord as RECORD
};

// One labelled text input for a field of the table, holding its current value.
void WriteFieldInput(const Table& table, std::uint16_t fieldIndex);

// The whole page; the status line shows status.
void WriteEntryForm(std::string_view status, const Table& table, EntryFormMode mode);
