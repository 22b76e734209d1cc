// The record page ("Read"): one entry, its page number, and the buttons that
// move to the first, previous, chosen, next and last entry.
#pragma once

#include <cstdint>
#include <string_view>

#include "pages/entry_view.h"

// The entry itself; also used by the search result page.
void WriteRecordBlock(const EntryView& view);
// The whole page for the entry at view.number; a deleted entry's page
// shows the navigation row only.
void WriteRecordPage(std::string_view status, const EntryView& view);
