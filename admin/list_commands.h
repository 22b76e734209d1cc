// Reading the book: list the entries, show one.
#pragma once

#include <string_view>

#include "admin/admin_command.h"

// Returns ExitUsage for wrong arguments before the table is opened, and ExitCouldNot when the held
// list cannot be read, even if --held was not asked for.
int ListCommand(const AdminInvocation& invocation);
// Takes exactly one number; one above the table's count gives ExitCouldNot, not ExitUsage.
int ShowCommand(const AdminInvocation& invocation);

// Must be kept in step by hand with ListOptions and ListFormats in admin/list_commands.cpp, which
// decide what is accepted.
inline constexpr std::string_view ListSynopsis =
    "list [--live | --deleted | --hidden | --held] [--after N] [--format text|csv|json]";
inline constexpr std::string_view ListSummary = "list the entries, or those of one status";
// The bound given to --after is not itself listed: --after 40 starts at entry 41, and --after 0
// lists all.
inline constexpr std::string_view ListHelp =
    "Lists every entry the table counts, in the order of their numbers. An entry\n"
    "is live, deleted (by its visitor, who can reinstate it with the password),\n"
    "hidden (by the operator, with its password cleared) or held (new, awaiting\n"
    "the operator's approval).\n"
    "\n"
    "  --live, --deleted, --hidden, --held\n"
    "              only the entries of that status\n"
    "  --after N   only the entries numbered above N; entries are numbered in\n"
    "              the order they were signed, so the last number seen is\n"
    "              where the next digest starts\n"
    "  --format text|csv|json\n"
    "              text (the default): one line per entry with its number,\n"
    "              status, date, time, name, city, country, e-mail and the\n"
    "              start of its comment; csv and json: every field but the\n"
    "              password, as export writes them\n";

// csv is left out here, as ShowFormats does not accept it.
inline constexpr std::string_view ShowSynopsis = "show N [--format text|json]";
inline constexpr std::string_view ShowSummary = "show entry N with every field";
inline constexpr std::string_view ShowHelp =
    "Shows entry N: its status and every field. The password is shown only as\n"
    "\"set\" or \"none\".\n"
    "\n"
    "  --format text|json\n"
    "              text (the default): one field a line; json: one object\n"
    "              with the keys of export and \"password\": \"set\" or \"none\"\n";
