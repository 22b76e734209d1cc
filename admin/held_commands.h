// The entries held for the operator's approval (store/held_list.h): list
// them, approve them, reject them.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"
#include "store/held_list.h"

struct Table;

int HeldCommand(const AdminInvocation& invocation);

// The numbers the held list beside the table set up on the slots names,
// each once, in increasing order; none when there is no list. False after a
// message when the list is there but cannot be read. With reasons, also the
// rules each was held for.
bool ReadHeldNumbers(const Table& table, std::vector<std::uint32_t>& numbers,
                     std::map<std::uint32_t, HeldReasons>* reasons = nullptr);

// Whether the held list names record n, read under the list's shared lock
// (a record lock may be held meanwhile, as a visitor's edit holds one). False
// after a message, with named unset, when the list cannot be read.
bool HeldListNames(const Table& table, std::uint32_t n, bool& named);

// Takes the numbers decided (approved, rejected or hidden) out of the held
// list under its lock, rewriting it only when it names any of them. False
// after a message when it could not be rewritten.
bool TakeOutOfHeldList(const Table& table, const std::vector<std::uint32_t>& decided);

int ApproveCommand(const AdminInvocation& invocation);
int RejectCommand(const AdminInvocation& invocation);

inline constexpr std::string_view HeldSynopsis = "held [--format text|csv|json]";
inline constexpr std::string_view HeldSummary = "list the entries awaiting approval";
inline constexpr std::string_view HeldHelp =
    "Lists the entries held for approval, in the order of their numbers, with\n"
    "their contents as list writes them and the status \"held\". Each is named\n"
    "N@MARK, MARK being 8 hex digits that change whenever the entry is edited:\n"
    "approve N@MARK and reject N@MARK act only on the version shown. With\n"
    "MARROWBY_HOLD_NEW=1 set by the web server, the guestbook holds every new\n"
    "entry and every edit: visitors do not see it until it is approved. With\n"
    "MARROWBY_HOLD_SUSPECT=1 it holds a new entry or an edit that breaks a rule,\n"
    "and each such entry is followed by the rules it broke (\"held for: link in\n"
    "name, links, repeated comment, spam filter\"; csv and json: reasons).\n"
    "Nothing held, nothing written (in text; csv writes its header, json an\n"
    "empty array), so a cron line that runs it mails only when entries wait.\n"
    "\n"
    "  --format text|csv|json\n"
    "              as list's, with N@MARK in a last column (csv) or key\n"
    "              (json) \"mark\"\n";

inline constexpr std::string_view ApproveSynopsis = "approve N[@MARK]...";
inline constexpr std::string_view ApproveSummary = "make held entries live";
inline constexpr std::string_view ApproveHelp =
    "Makes the held entries numbered N live, shown on every page, and takes them\n"
    "out of the held list. Each entry approved is written to standard output,\n"
    "then how many. When any N is not held, or any N@MARK names a version that\n"
    "has been edited since held showed it, nothing is changed and the exit\n"
    "status is 1. A plain N approves the entry as it stands. Safe while\n"
    "visitors sign: each entry is changed under its record lock, and the list\n"
    "under its own.\n";

inline constexpr std::string_view RejectSynopsis = "reject N[@MARK]...";
inline constexpr std::string_view RejectSummary = "hide held entries for good";
inline constexpr std::string_view RejectHelp =
    "Hides the held entries numbered N as hide does (marked deleted, password\n"
    "cleared, so that no password reinstates them from the web) and takes them\n"
    "out of the held list. Each entry rejected is written to standard output,\n"
    "then how many. When any N is not held, or any N@MARK names a version that\n"
    "has been edited since held showed it, nothing is changed and the exit\n"
    "status is 1.\n";
