// Routing a request by its MENU and FUNCTION verbs to the page or command
// each names. MENU is tried first; FUNCTION only when MENU led to no page.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "guestbook/run.h"
#include "request/form_values.h"

// A verb or the FILEBASE value as it is compared: at most 10 characters.
inline constexpr std::uint16_t VerbWidth = 10;
using VerbText = std::array<char, VerbWidth + 1>;

// Reads the named value of form into verb at VerbWidth and trims its
// trailing blanks; the result is GetFormText's (FormValue::Copied when there
// is one).
FormValue ReadVerbText(const FormList& form, std::string_view name, VerbText& verb);

// Sets the run's status to "Ready" first, whatever MENU holds, so a page or
// a FUNCTION command after it starts from there. True when MENU named a known
// verb and its page has been written: false when MENU is absent, empty or
// unknown and nothing has been written.
bool DispatchMenu(Run& run);

// The command's own result (true: it wrote its page; false: its message is the
// run's status). False when FUNCTION is absent or empty (the status becomes
// "Invalid Response") or not a known verb (the status stays as it was).
bool DispatchFunction(Run& run);
