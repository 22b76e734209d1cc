// The operator's block list applied to a captured entry form, for NEW and
// MODIFY alike.
#pragma once

#include <cstdint>

#include "guestbook/run.h"
#include "pages/entry_form.h"

// True when the entry holds a text of the block list (store/block_list.h):
// the entry form has then been shown again in mode with the status "Entry
// Refused", and nothing is to be written.
bool RefuseBlockedEntry(Run& run, const GuestEntry& entry, EntryFormMode mode);
