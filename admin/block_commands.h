// The block list beside the table (store/block_list.h): the texts an entry
// may not hold.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

int BlockCommand(const AdminInvocation& invocation);

inline constexpr std::string_view BlockSynopsis =
    "block add TEXT... | block remove TEXT... | block list";
inline constexpr std::string_view BlockSummary = "keep entries holding a text out of the book";
inline constexpr std::string_view BlockHelp =
    "Keeps the block list, one text a line, in the file beside TABLE named like\n"
    "it with the extension .BLK. While it holds any text, the guestbook refuses a\n"
    "new or edited entry with a listed text in any field NAME to COMMENT\n"
    "(anywhere in the value, the letters A-Z without case): the visitor gets the\n"
    "entry form again with the status \"Entry Refused\" and nothing is written.\n"
    "A missing or empty list blocks nothing. Entries already in the book are\n"
    "left as they are (hide --match hides them).\n"
    "\n"
    "  add TEXT...     add the texts; one already listed is said so\n"
    "  remove TEXT...  remove the texts; when any is not listed, nothing is\n"
    "                  changed and the exit status is 1\n"
    "  list            write the texts, one a line\n"
    "\n"
    "The file is created readable and writable by its owner only, owned like\n"
    "the table, and never written through a link. Texts are compared without\n"
    "case and without their trailing blanks; \"--\" lets a text start with \"-\".\n";
