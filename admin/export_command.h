// Every counted entry for another program: CSV or JSON.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

// Unlike a listing narrowed to one status, an export sets no status filter.
int ExportCommand(const AdminInvocation& invocation);

// Both options may be left out; what then happens is told at the end of the help.
inline constexpr std::string_view ExportSynopsis = "export [--format csv|json] [--with-passwords]";
inline constexpr std::string_view ExportSummary = "write every entry as CSV or JSON";
// Scripts rely on the column names and their order, so treat them as an interface. The guard
// against formulas changes CSV cells: a comment "=1+1" is written as "'=1+1". A program that needs
// the stored value should read the JSON.
inline constexpr std::string_view ExportHelp =
    "Writes every entry the table counts, whatever its status, to standard\n"
    "output: CSV as RFC 4180 has it (a header line, lines ended by CR LF), or\n"
    "JSON, an array of objects. The columns and keys, in this order: record (a\n"
    "number), status (live, deleted or hidden), then date, time, name, address,\n"
    "city, state, country, postal, phone, email, fax, webpage and comment, all\n"
    "strings with their trailing blanks cut; an optional field left empty is\n"
    "empty, not the \"No Entry\" the table stores. JSON holds every value\n"
    "exactly; in CSV a control byte is \"?\", and a cell that starts with \"=\",\n"
    "\"+\", \"-\", \"@\", a tab or a carriage return gets a \"'\" before it, so that\n"
    "no spreadsheet runs it as a formula.\n"
    "\n"
    "  --format csv|json  csv by default\n"
    "  --with-passwords   add the column password, the stored passwords in the\n"
    "                     clear; keep such an export as safe as the table\n";
