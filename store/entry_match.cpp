#include "store/entry_match.h"

#include <array>

#include "store/ascii_text.h"
#include "store/dbase_record.h"
#include "store/table_slot.h"

std::string MatchText(std::string_view text) {
    std::string lowered(WithoutTrailingBlanks(text));
    for (char& character : lowered) character = LowerAsciiLetter(character);
    return lowered;
}

bool FieldHoldsText(std::uint16_t slot, std::uint16_t field, std::string_view matchText) {
    // Encoded first: a value captured from a form may still hold bytes the
    // table drops, and what is compared is what the table would keep.
    const std::uint16_t width = Field(slot, field).storedLength;
    std::array<char, 256> stored{};
    EncodeFieldValue(FieldValue(slot, field), stored.data(), width);
    return ContainsLoweredText(std::string_view(stored.data(), width), matchText);
}

bool EntryHoldsText(std::uint16_t slot, std::string_view matchText) {
    for (std::uint16_t field = FirstMatchedField; field <= LastMatchedField; ++field) {
        if (FieldHoldsText(slot, field, matchText))
            return true;
    }
    return false;
}
