// A copy of the table taken while visitors sign.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

// Declares the backup command and the texts that describe it. BackupCommand settles PATH before it
// opens the table, copies the held list ahead of the records, and reads the table's copy back at
// the end. Files it made are removed when copying fails, but they are kept once copying is done,
// so a failed directory flush or read-back returns ExitCouldNot with the copies still in place.
int BackupCommand(const AdminInvocation& invocation);

inline constexpr std::string_view BackupSynopsis = "backup PATH";
inline constexpr std::string_view BackupSummary =
    "copy the table (and held list) while visitors sign";
// These promises rest on code in backup_command.cpp: the .HLD refusal on ReadBackupPath, the
// owner-only mode on CreateCopy, and leaving nothing behind on MadeFiles. A change to one of them
// needs this text changed too.
inline constexpr std::string_view BackupHelp =
    "Copies the table to PATH while visitors go on signing, as sqlite3's .backup\n"
    "does: the header and field descriptors under the header lock, then the\n"
    "entries a stretch at a time, each stretch under a lock of its own that every\n"
    "writer of those entries respects, so that no signing and no edit is copied\n"
    "half done. A visitor's run waits for a stretch a moment at most.\n"
    "The copy holds every entry the table counted when the copy began (those\n"
    "signed meanwhile are for the next backup) and its end mark, and is checked\n"
    "as check checks a table before it is said to be done.\n"
    "Where entries are held for approval, the held list beside the table is\n"
    "copied with it, read under its own lock as the header is read, to PATH with\n"
    "its extension replaced by .HLD (copy.DBF: copy.HLD), so that the list names\n"
    "every held entry the copy holds. Restore the two together, under the table's\n"
    "names (copy.DBF as marrowby.DBF, copy.HLD as marrowby.HLD): a table put back\n"
    "without its list lets the signers of held entries reinstate them.\n"
    "PATH, and the list's copy, must not exist: backup never writes over a file\n"
    "or through a link, and PATH may not end in .HLD. Each is made readable and\n"
    "writable by its owner only, the account that runs the tool. Exit 0 when the\n"
    "copies are made and the table's is sound; 1 when no copy could be made\n"
    "(neither is left behind) or a lock was not free within a few seconds, and\n"
    "when the copy holds problems the table has (check lists them).\n";
