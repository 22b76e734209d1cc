// The commands that look after the table file itself: check it, repair
// what a crash or a cut copy leaves, read the error log, count the book.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

// Also reads the held list beside the table, when there is one, and reports its lines that do not
// fit the table.
int CheckCommand(const AdminInvocation& invocation);
int RepairCommand(const AdminInvocation& invocation);
int LogCommand(const AdminInvocation& invocation);
int StatsCommand(const AdminInvocation& invocation);

// The bare verb: check takes no options.
inline constexpr std::string_view CheckSynopsis = "check";
inline constexpr std::string_view CheckSummary = "report every problem in the table file";
// The lengths follow from the dBASE III layout: 32 bytes of header, 14 descriptors of 32 bytes and
// 1 terminator make 481. A record's 581 bytes are its flag byte and 580 bytes of values. A change
// to the fields changes these numbers and this text.
inline constexpr std::string_view CheckHelp =
    "Reads the whole table and reports every problem it finds, one to a line, with\n"
    "its byte offset and the record concerned: the header (dBASE III version 3,\n"
    "header length 481, record length 581, a real date of the last update), the\n"
    "fourteen field descriptors and the terminator as the guestbook writes them,\n"
    "the record count against the file's length, the end mark, each record's flag\n"
    "byte (a blank or \"*\") and each value's bytes (0x20 to 0x7E only).\n"
    "A whole record past the counted ones, as a signing cut short leaves it, is a\n"
    "note, not a problem: the next entry is written over it.\n"
    "Takes no locks and changes nothing; read access is enough.\n"
    "Exit 0 when the table is sound, 1 when it has problems.\n";

// --backup stands outside the brackets because it is required; --dry-run may be left out.
inline constexpr std::string_view RepairSynopsis = "repair --backup PATH [--dry-run]";
inline constexpr std::string_view RepairSummary = "mend what a crash or a cut copy left";
// An example of the lowered count: a header counting 10 records in a file of 5129 bytes is set to
// 8, as 481 + 8 * 581 = 5129. The copy to PATH comes first, so the table as it was can be had back
// after a mend.
inline constexpr std::string_view RepairHelp =
    "Copies the table to PATH, then mends, under the table's header lock:\n"
    "  - a table whose building was cut short before the header terminator\n"
    "    becomes a valid empty table;\n"
    "  - a header counting more records than the file holds whole is lowered to\n"
    "    the whole records;\n"
    "  - a missing end mark is written behind the counted records (bytes of no\n"
    "    whole record that lay there are cut off).\n"
    "Anything else is left as it was, and it says why. It prints what it did.\n"
    "PATH must not exist: repair never writes over a file or through a link.\n"
    "--dry-run says what would be done and writes nothing, not even PATH.\n"
    "Exit 0 when the table is sound afterwards, 1 when problems remain or the\n"
    "header lock was not free within a few seconds.\n";

// N is how many entries to show, counted from the end of the log.
inline constexpr std::string_view LogSynopsis = "log [--tail N]";
inline constexpr std::string_view LogSummary = "show the error log's entries";
inline constexpr std::string_view LogHelp =
    "Prints the entries of the error log beside the table (the .ERR file of the\n"
    "same name), one to a line: date, time, file and message, separated by\n"
    "blanks, oldest first. --tail N prints only the last N. No log means no\n"
    "entries.\n";

// Like check, it has no options.
inline constexpr std::string_view StatsSynopsis = "stats";
inline constexpr std::string_view StatsSummary = "count the entries and the room left";
// Deleted, hidden and held entries carry the same "*" flag. The stored password tells deleted from
// hidden, and the held list tells which are held. With records of 581 bytes, 4 GiB holds about
// 7.39 million of them.
inline constexpr std::string_view StatsHelp =
    "Prints how many records the table holds, live, deleted by their visitors\n"
    "(marked \"*\" with a password) and hidden by the operator (marked \"*\"\n"
    "without one), and, where there is a held list, held for approval (marked\n"
    "\"*\" and named in it), the dates of the first and the last entry, the\n"
    "file's size, and how many more records fit before the 4 GiB that the\n"
    "format's 32-bit positions reach.\n";
