/*
 * Puts a typed password through the table's own encoding and trimming, so that matching and the
 * emptiness check both judge the stored form.
 */
#include "commands/password_check.h"

#include <array>

#include "request/form_values.h"
#include "store/dbase_record.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

constexpr std::uint16_t PasswordWidth = GuestFields[PasswordField].storedLength;
using StoredPassword = std::array<char, PasswordWidth + 1>;

// The password as the table would hold it once read back.
StoredPassword AsStored(const char* password) {
    // The zeroed array is one byte longer than PasswordWidth, which leaves a NUL after a password
    // that fills the whole field.
    StoredPassword stored{};
    EncodePasswordValue(password, stored.data(), PasswordWidth);
    TrimTrailingBlanks(stored.data());
    return stored;
}

}  // namespace

bool SubmittedPasswordMatches(const char* stored, char* submitted) {
    TrimTrailingBlanks(submitted);
    if (stored[0] == '\0')
        return false;
    return EqualsIgnoringAsciiCase(stored, AsStored(submitted).data());
}

bool PasswordStoresNothing(const char* captured) {
    return AsStored(captured)[0] == '\0';
}
