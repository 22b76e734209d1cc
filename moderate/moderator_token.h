// The token every form of the moderation page carries, so that an action
// posted to the page is one the signed-in moderator's own copy of the page
// offered: a keyed hash of the page and the moderator's name under a key
// kept beside the table (.KEY, made on first use from the system's random
// source, readable by the table's owner alone). A page of another site
// cannot read the token from the moderator's browser, so it cannot forge a
// form that carries it; a token shown to one moderator is refused for any
// other. Removing the key file makes every page shown so far stale.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The token for moderator; nullopt when the key could not be read or made
// (a message is written to standard error, which the web server logs).
std::optional<std::string> ModeratorToken(std::string_view tablePath, std::string_view moderator);

// Compares without stopping at the first difference.
bool SameToken(std::string_view given, std::string_view expected);
