// Moderating the book: hide entries, and make hidden or deleted ones live
// again.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int HideCommand(const AdminInvocation& invocation);
int RestoreCommand(const AdminInvocation& invocation);

inline constexpr std::string_view HideSynopsis =
    "hide N... | hide --match TEXT [--field COLUMN] [--dry-run]";
inline constexpr std::string_view HideSummary = "hide entries from the visitors' pages";
inline constexpr std::string_view HideHelp =
    "Hides entries: each is marked deleted, so the list, the record page and the\n"
    "search pass it over, and its password is cleared, so that no password\n"
    "reinstates or edits it from the web. Each entry hidden is written to\n"
    "standard output, then how many.\n"
    "\n"
    "  N...        the entries numbered N; when any number is past the last\n"
    "              entry, nothing is hidden and the exit status is 1. An entry\n"
    "              already hidden is said so and left as it is. An entry held\n"
    "              for approval is rejected: hidden, and out of the held list.\n"
    "  --match TEXT\n"
    "              every live entry that holds TEXT: anywhere in the value, the\n"
    "              letters A-Z without case, a run of blanks as one, TEXT's\n"
    "              trailing blanks ignored. TEXT is folded to ASCII as the\n"
    "              guestbook folds what visitors type (\"Zo\u00eb\" is looked for\n"
    "              as \"Zoe\"), and the \"No Entry\" of a field left empty holds\n"
    "              no text\n"
    "  --field COLUMN\n"
    "              look in that column only: NAME, ADDRESS, CITY, STATE,\n"
    "              COUNTRY, POSTAL, PHONE, EMAIL, FAX, WEBPAGE or COMMENT; in\n"
    "              all of them without it\n"
    "  --dry-run   write what would be hidden, and change nothing\n";

inline constexpr std::string_view RestoreSynopsis = "restore N...";
inline constexpr std::string_view RestoreSummary = "make hidden or deleted entries live again";
inline constexpr std::string_view RestoreHelp =
    "Makes the entries numbered N live again, hidden or deleted. The password is\n"
    "left as it is: a hidden entry's stays cleared, so its visitor can no longer\n"
    "edit or delete it. When any number is past the last entry, nothing is\n"
    "changed and the exit status is 1; so too when any N is held for approval,\n"
    "which only approve or reject decides. An entry already live is said so\n"
    "and left as it is.\n";
