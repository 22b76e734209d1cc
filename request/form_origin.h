// Where a posted form came from, as the browser says: whether a change was
// posted from this site's own pages. The guestbook's changes and the
// moderation page's actions are taken only from them.
#pragma once

#include <string_view>

#include "request/cgi_intake.h"

// True when the browser's Sec-Fetch-Site, Origin or Referer (in that order)
// names this site, or when it sends none of them.
bool IsPostedFromThisSite(const FormOrigin& from);

// Whether url (an Origin or a Referer) names the host[:port] of host, the
// request's Host header, letters compared without case. Only an http or
// https url names a host of this site: "null", a text with no scheme or
// another scheme, and one with an empty authority name none.
bool NamesSameHost(std::string_view url, std::string_view host);
