// The search page: one small form per searchable field, each with the
// field's name as its button and an empty box sized to the field.
#pragma once

#include <cstdint>
#include <string_view>

void WriteLocatePage(std::string_view status);
// The opening of one field's form with the hidden values every field's form
// carries: a search from record 1 forwards, matching without case.
void WriteLocateFormStart();
// The field's own hidden values, its button and its empty box.
void WriteLocateFieldControls(std::uint16_t field);
