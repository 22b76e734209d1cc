// The token every form of the moderation page carries, so that an action
// posted to the page is one the signed-in moderator's own copy of the page
// offered: SipHash-2-4 (store/keyed_hash.h) of the moderator's name, under a
// key of the page's own derived from the guestbook's key beside the table
// (store/entry_mark.h), which only the guestbook's account reads. A page of
// another site cannot read the token from the moderator's browser, so it
// cannot forge a form that carries it; a token shown to one moderator is
// refused for any other.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct Table;

// The token for moderator on the open table; nullopt when the key could
// not be read.
std::optional<std::string> ModeratorToken(const Table& table, std::string_view moderator);

// Compares without stopping at the first difference.
bool SameToken(std::string_view given, std::string_view expected);
