/*
 * Brings typed texts and stored values to one form and compares them. A search text passes through
 * MatchText and an entry's value through EncodeFieldValue, so both sides have lost the same bytes
 * before they meet in FieldHoldsText. FoldedValue and FoldsTo are a second pair for whole values,
 * and must keep the same rules as each other.
 */
#include "store/entry_match.h"

#include <array>

#include "store/dbase_record.h"
#include "store/table.h"
#include "text/ascii_fold.h"
#include "text/ascii_text.h"

namespace {

constexpr char Blank = ' ';

// Drops each blank that follows a blank in text[0, length); returns the
// length left.
std::size_t CollapseBlankRuns(char* text, std::size_t length) {
    // Works in place, as kept never overtakes i. A leading run still leaves one blank.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == Blank && kept > 0 && text[kept - 1] == Blank)
            continue;
        text[kept++] = text[i];
    }
    return kept;
}

}  // namespace

// NAME and PASSWORD lie outside the range, so a visitor who gives "No Entry" as a name can still
// be found.
bool IsEmptyFieldMark(std::uint16_t field, std::string_view value) {
    return field > NameField && field < PasswordField &&
           WithoutTrailingBlanks(value) == EmptyFieldMark;
}

std::string ComparedText(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    ForEachFoldedCharacter(text, [&](char character) {
        const auto code = static_cast<unsigned char>(character);
        if (code >= 0x20 && code <= 0x7E)
            kept += character;
        return true;
    });
    // Collapsed only after the filter, since dropping a character between two blanks brings them
    // together.
    kept.resize(CollapseBlankRuns(kept.data(), kept.size()));
    kept.resize(WithoutTrailingBlanks(kept).size());
    return kept;
}

std::string MatchText(std::string_view text) {
    std::string lowered = ComparedText(text);
    for (char& character : lowered) character = LowerAsciiLetter(character);
    return lowered;
}

std::string StoredFieldText(const GuestEntry& entry, std::uint16_t field) {
    const std::uint16_t width = GuestFields[field].storedLength;
    // Needs room for width + 1 bytes, as the encoder puts a NUL behind the value.
    std::array<char, 256> stored{};
    EncodeFieldValue(FieldValue(entry, field), stored.data(), width);
    return std::string(WithoutTrailingBlanks(std::string_view(stored.data(), width)));
}

std::string FoldedValue(std::string_view stored) {
    std::string folded(stored);
    folded.resize(CollapseBlankRuns(folded.data(), folded.size()));
    folded.resize(WithoutTrailingBlanks(folded).size());
    for (char& character : folded) character = LowerAsciiLetter(character);
    return folded;
}

// "Al  B " folds to "al b": the end blank is cut, the second inner blank skipped, and matched
// reaches 4.
bool FoldsTo(std::string_view stored, std::string_view folded) {
    stored = WithoutTrailingBlanks(stored);
    std::size_t matched = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored[i] == Blank && i > 0 && stored[i - 1] == Blank)
            continue;
        // The length test comes first, as it keeps folded[matched] in range when stored is the
        // longer.
        if (matched == folded.size() || LowerAsciiLetter(stored[i]) != folded[matched])
            return false;
        ++matched;
    }
    return matched == folded.size();
}

bool FieldHoldsText(const GuestEntry& entry, std::uint16_t field, std::string_view matchText) {
    if (matchText.empty())
        return false;
    // Encoded first: a value captured from a form may still hold bytes the
    // table drops, and what is compared is what the table would keep.
    const std::uint16_t width = GuestFields[field].storedLength;
    std::array<char, 256> stored{};
    EncodeFieldValue(FieldValue(entry, field), stored.data(), width);
    // Tested before the runs collapse, or a typed "No  Entry" with two blanks would pass for the
    // mark.
    if (IsEmptyFieldMark(field, std::string_view(stored.data(), width)))
        return false;
    const std::size_t length = CollapseBlankRuns(stored.data(), width);
    return ContainsLoweredText(std::string_view(stored.data(), length), matchText);
}

bool EntryHoldsText(const GuestEntry& entry, std::string_view matchText) {
    // Fields are searched one by one, so a text never matches across two of them.
    for (std::uint16_t field = FirstMatchedField; field <= LastMatchedField; ++field) {
        if (FieldHoldsText(entry, field, matchText))
            return true;
    }
    return false;
}
