// The mark of a held entry's version: what the operator's tool shows with
// each held entry ("3@5f0c2a91") and what approve and reject check, so that
// an approval publishes only the version the operator saw. An entry edited
// since (by its visitor, who may edit a held entry) has another mark.
//
// The mark is the low 32 bits of SipHash-2-4 (store/keyed_hash.h), as 8
// lowercase hex digits, of every value the visitor can change: DATE to
// PASSWORD, each without its trailing blanks and followed by a zero byte.
// Only the deletion flag, which the visitor cannot change on a held entry,
// is left out. The key is the guestbook's own, kept in the file beside the
// table named like it with ".KEY.HLD" (marrowby.KEY.HLD beside
// marrowby.DBF; the held list's extension last, so that every web server
// set-up refuses to hand it out as it refuses the held list):
// without it nobody can make an edit whose mark is the one the operator
// was shown, nor learn anything of the password from a mark. A plain hash
// of 32 bits would let a visitor search for such an edit offline.
//
// The key file is "Marrowby KEY v1\n" and the 16 key bytes. It is made on
// first need, by whichever program needs it, owner-only and never through
// a link; made by root, it is handed to the table's owner, whose
// guestbook reads it too. A file without the signature is made afresh
// with a new key under an exclusive lock of its bytes: the marks shown
// before then no longer match, so an approval by one of them is refused,
// never let through.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "store/keyed_hash.h"
#include "store/store_result.h"
#include "store/table_layout.h"

struct Table;

inline constexpr std::size_t EntryMarkDigits = 8;

// The key beside the open table, made when there is none, its lock waited
// for until deadline. A failure's entry is for the error log beside the
// table.
StoreResult ReadEntryMarkKey(const Table& table, std::chrono::steady_clock::time_point deadline,
                             HashKey& key);

// The mark of entry.
std::string EntryMark(const HashKey& key, const GuestEntry& entry);

// True when text is a mark as EntryMark writes it (hex digits of either
// case allowed).
bool IsEntryMark(std::string_view text);
