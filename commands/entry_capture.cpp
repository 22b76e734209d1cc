/*
 * Moves posted values into a record buffer and judges whether the entry is complete. One pass
 * captures each typed field and keeps its result, and a second pass reads only those results, so
 * an early failure does not cost the visitor the later fields. The reported field index then
 * becomes a status message.
 */
#include "commands/entry_capture.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "guestbook/run.h"
#include "request/form_values.h"

namespace {

constexpr std::string_view NoEntryText = "No Entry";
constexpr std::string_view RequiresEntryText = " Requires Entry";

bool IsRequiredField(std::uint16_t fieldIndex) {
    return fieldIndex == NameField || fieldIndex == PasswordField;
}

// Writes nine bytes, the text's eight and a terminator, so each optional field needs room for
// nine.
void MarkNoEntry(GuestEntry& entry, std::uint16_t fieldIndex) {
    char* value = FieldValue(entry, fieldIndex);
    std::memcpy(value, NoEntryText.data(), NoEntryText.size());
    value[NoEntryText.size()] = '\0';
}

}  // namespace

FormValue CaptureField(const FormList& form, GuestEntry& entry, std::uint16_t fieldIndex) {
    if (fieldIndex >= GuestFieldCount)
        return FormValue::Absent;
    const FieldDef& field = GuestFields[fieldIndex];
    char* value = FieldValue(entry, fieldIndex);
    if (fieldIndex == CommentField)
        return GetFormLinesFolded(form, field.columnName, value, field.storedLength);
    // A password is compared as typed, so it keeps the filter every stored
    // password was taken with.
    if (fieldIndex == PasswordField)
        return GetFormText(form, field.columnName, value, field.storedLength);
    return GetFormTextFolded(form, field.columnName, value, field.storedLength);
}

EntryCheckResult CaptureAndCheckEntry(const FormList& form, GuestEntry& entry) {
    const std::uint16_t fieldCount = GuestFieldCount;
    // Each typed field's capture result.
    std::array<FormValue, MaxFields> results{};
    for (std::uint16_t i = NameField; i < fieldCount; ++i)
        results[i] = CaptureField(form, entry, i);

    for (std::uint16_t i = NameField; i < fieldCount; ++i) {
        // An optional field left out of the form ends the check too; only one posted empty gets
        // the "No Entry" text.
        if (results[i] == FormValue::Absent)
            return {EntryCheck::FieldMissing, i};
        if (results[i] != FormValue::Empty)
            continue;
        if (IsRequiredField(i))
            return {EntryCheck::RequiredFieldEmpty, i};
        MarkNoEntry(entry, i);
    }
    return {EntryCheck::Complete, 0};
}

void ReportRequiredField(Run& run, std::uint16_t fieldIndex) {
    std::array<char, StatusTextCapacity + 1> message{};
    std::string_view label = GuestFields[fieldIndex].label;
    std::size_t length = 0;
    for (std::string_view part : {label, RequiresEntryText}) {
        // Each part is cut to the room still left, so the subtraction cannot wrap below zero, and
        // a label that fills the status leaves none for the suffix.
        std::size_t copied = std::min(part.size(), StatusTextCapacity - length);
        std::memcpy(message.data() + length, part.data(), copied);
        length += copied;
    }
    run.status.Set(std::string_view(message.data(), length));
}
