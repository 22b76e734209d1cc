#include "commands/password_check.h"

#include <array>

#include "request/ascii_case.h"
#include "request/form_values.h"
#include "store/dbase_record.h"
#include "store/table_slot.h"

bool SubmittedPasswordMatches(const char* stored, char* submitted) {
    TrimTrailingBlanks(submitted);
    constexpr std::uint16_t width = GuestFields[PasswordField].storedLength;
    std::array<char, width + 1> asStored{};
    EncodeFieldValue(submitted, asStored.data(), width);
    TrimTrailingBlanks(asStored.data());
    return EqualsIgnoringAsciiCase(stored, asStored.data());
}
