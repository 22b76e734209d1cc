// The feed at /marrowby/feed.atom: the 20 newest entries a visitor can see,
// as the table holds them at the moment of the request, never a deleted,
// hidden or held one, and of each only the name, the place, the web page
// and the comment (never the street address, postal code, phone, fax,
// e-mail or password: a feed travels further than a page). Each answer
// carries an ETag (of the document itself) and a Last-Modified (the
// table's last change); a request that brings either back while nothing
// changed is answered 304 with no body.
#pragma once

#include <cstdint>
#include <string_view>

struct Run;

// True when the web server ran the program for the feed's URL.
bool IsFeedRequest(std::string_view scriptName);

// Writes the whole answer, header included.
void FeedCommand(Run& run);
