// The rules that hold a suspicious entry for the operator. With
// MARROWBY_HOLD_SUSPECT set to 1 by the web server, a new entry or an edit
// that breaks one of them is stored held (commands/held_entry.h), with the
// rules it broke noted in the held list; every other entry is shown at
// once. The rules, in the operator's words:
//
//   link in name      NAME holds a link (http://, https://, www.) or an
//                     e-mail address
//   links             more than MARROWBY_HOLD_LINKS links (two unless set)
//                     across ADDRESS to COMMENT, WEBPAGE aside
//   repeated comment  COMMENT, of 20 letters or more, folded as the block
//                     list folds (case, blank runs), equals that of one of
//                     the last 100 entries
//   spam filter       the machine's spamd scores the entry as spam
//                     (commands/spam_filter.h)
//
// Each rule reads the entry as the table would keep it, and the table.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/held_list.h"

struct Settings;
#include "store/table_layout.h"

struct Table;

// The links an entry may carry before it is held, from MARROWBY_HOLD_LINKS:
// a decimal number, or two when it is unset or not one.
unsigned LinkAllowance(std::string_view setting);

// How many links text holds: each stretch that starts with http://,
// https:// or www. (any case) and runs to the next blank is one.
unsigned CountLinks(std::string_view text);

// True when text holds an e-mail address: a name, "@" and a domain of at
// least two labels, the last of letters.
bool HoldsEmailAddress(std::string_view text);

// The rules the entry in the table's record buffer breaks that it alone
// decides: link in name, links (more than linkAllowance).
HeldReasons EntryContentReasons(const GuestEntry& entry, unsigned linkAllowance);

// The rules the entry breaks that need no look at the table: those of
// EntryContentReasons and the spam filter's verdict. Asked before any lock
// is taken, since the spam filter may take its full wait.
HeldReasons JudgeEntryAlone(Table& table, const GuestEntry& entry, const Settings& settings);

// Repeated comment: the entry's COMMENT against those of the last 100
// records of the open table, record except (the one being edited, or 0)
// left out. A table that cannot be read holds no repeat.
HeldReasons RepeatedCommentReason(Table& table, const GuestEntry& entry, std::uint32_t except);
