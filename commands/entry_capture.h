// Turning a posted entry form into the table's record buffer: the capture of
// each typed field and the check that NEW and MODIFY share.
#pragma once

#include <array>
#include <cstdint>

#include "guestbook/run.h"
#include "request/form_values.h"
#include "store/table.h"

// Copies the posted value of the field into entry, cut to
// the field's stored length and padded with blanks; returns the reader's
// result. A line feed in COMMENT becomes a blank; every field but PASSWORD
// is folded to ASCII first.
FormValue CaptureField(const FormList& form, GuestEntry& entry, std::uint16_t fieldIndex);

enum class EntryCheck : std::uint8_t {
    Complete,            // every typed field posted, NAME and PASSWORD filled
    FieldMissing,        // a typed field is not in the posted form at all
    RequiredFieldEmpty,  // NAME or PASSWORD posted empty
};

struct EntryCheckResult {
    EntryCheck outcome = EntryCheck::Complete;
    std::uint16_t fieldIndex = 0;  // the field that ended the check
};

// Captures every typed field (NAME to PASSWORD) before checking any, then
// checks them in field order and stops at the first missing field or empty
// required field. Optional fields posted empty become "No Entry" on the way,
// so a form shown again holds them as the check left them.
EntryCheckResult CaptureAndCheckEntry(const FormList& form, GuestEntry& entry);

// Puts the field's label followed by " Requires Entry" into the run's status.
void ReportRequiredField(Run& run, std::uint16_t fieldIndex);
