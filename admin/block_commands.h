// The block list beside the table (store/block_list.h): the texts an entry
// may not hold.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"

int BlockCommand(const AdminInvocation& invocation);

// Adds texts to the list ("add") or takes them out ("remove"), as given
// (already as entries hold them), saying what was done; changed: the texts
// added or removed, once the list is written; table: the status of the
// table beside which the list lies. Not journalled: the caller says what
// the change was. An exit status.
int ChangeBlockTexts(const AdminInvocation& invocation, std::string_view action,
                     const std::vector<std::string>& texts, std::vector<std::string>& changed,
                     struct stat& table);

inline constexpr std::string_view BlockSynopsis =
    "block add TEXT... | block remove TEXT... | block list";
inline constexpr std::string_view BlockSummary = "keep entries holding a text out of the book";
inline constexpr std::string_view BlockHelp =
    "Keeps the block list, one text a line, in the file beside TABLE named like\n"
    "it with the extension .BLK. While it holds any text, the guestbook refuses a\n"
    "new or edited entry with a listed text in any field NAME to COMMENT\n"
    "(compared as hide --match compares): the visitor gets the entry form again\n"
    "with the status \"Entry Refused\" and nothing is written.\n"
    "A missing or empty list blocks nothing. Entries already in the book are\n"
    "left as they are (hide --match hides them).\n"
    "\n"
    "  add TEXT...     add the texts; one already listed is said so\n"
    "  remove TEXT...  remove the texts; when any is not listed, nothing is\n"
    "                  changed and the exit status is 1\n"
    "  list            write the texts, one a line\n"
    "\n"
    "A text is kept folded to ASCII, a run of blanks as one, as entries hold what\n"
    "visitors type (\"Zo\u00eb\" is kept as \"Zoe\"), and the tool says so when that\n"
    "differs from what was given; one that keeps nothing is refused. \"--\" lets\n"
    "a text start with \"-\".\n"
    "The file is created readable and writable by its owner only, owned like\n"
    "the table (so only the table's owner or root may change it), and never\n"
    "written through a link; a list that is a link, has more than one link or\n"
    "is another account's is neither read nor written. One change at a time\n"
    "holds the lock file beside it (.BLK.lock); the lock ends with the change,\n"
    "however it ends.\n";
