// The journal of the operator's changes (admin/journal.h): read it, and undo
// a change it holds.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int JournalCommand(const AdminInvocation& invocation);
int UndoCommand(const AdminInvocation& invocation);

inline constexpr std::string_view JournalSynopsis = "journal [--format text|csv|json]";
inline constexpr std::string_view JournalSummary = "who changed what, from the tool or the page";
inline constexpr std::string_view JournalHelp =
    "Writes the journal beside TABLE (.JNL): a line for every change made through\n"
    "the tool or the moderation page (hide, restore, approve, reject, block add\n"
    "and remove, repair, undo), oldest first, each with its line number K (for\n"
    "undo K), the local time, who made it (the account running the tool, or the\n"
    "moderator signed in to the page) and from where, what was done to which\n"
    "entry or text, and whether it has been undone. The passwords the journal\n"
    "keeps so that a hidden entry can get its own back are never written.\n"
    "\n"
    "  --format text|csv|json\n"
    "              one line for people (the default), CSV with a header line,\n"
    "              or one JSON object a line\n";

inline constexpr std::string_view UndoSynopsis = "undo [K]";
inline constexpr std::string_view UndoSummary = "undo the last change, or the journal's line K";
inline constexpr std::string_view UndoHelp =
    "Undoes the change on the journal's line K (journal lists them), or without K\n"
    "the last change not yet undone, and journals the undo. An entry hidden,\n"
    "restored, approved or rejected is put back as it was, its password and its\n"
    "place among the held entries included: a hidden entry gets its password\n"
    "back, so its visitor can edit or delete it again. A block text added is\n"
    "removed again, one removed is added again. Refused (exit status 1, nothing\n"
    "changed) when the entry has changed since (a visitor's edit, another\n"
    "change), when the line was undone already or is an undo itself, and for a\n"
    "repair, whose copy holds the table as it was.\n";
