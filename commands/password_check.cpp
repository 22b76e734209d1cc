#include "commands/password_check.h"

#include "request/ascii_case.h"
#include "request/form_values.h"

bool SubmittedPasswordMatches(const char* stored, char* submitted) {
    TrimTrailingBlanks(submitted);
    return EqualsIgnoringAsciiCase(stored, submitted);
}
