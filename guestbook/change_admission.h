// The gate in front of every command that changes the table (NEW, MODIFY,
// DELETE). Reads and pages are linked to and bookmarked, so they answer a
// GET from anywhere; a change is only taken from a form posted by this
// guestbook's own pages, and only so often from one client address.
#pragma once

#include <string_view>

#include "guestbook/run.h"

inline constexpr std::string_view NotPostedMessage = "Changes Must Be Posted";
inline constexpr std::string_view OtherSiteMessage = "Form Posted From Another Site";
inline constexpr std::string_view TooManyChangesMessage = "Too Many Changes - Try Later";

// The changes one client address may make per minute when the web server
// sets no MARROWBY_CHANGE_LIMIT (or sets one that is not a number).
inline constexpr unsigned DefaultChangeLimit = 10;

// True when the request may go on to its command. Otherwise the reason is
// the run's status and nothing has been changed; the error page shows it.
// Checked in this order: posted, posted from this site, within the limit.
bool AdmitTableChange(Run& run);

// MARROWBY_CHANGE_LIMIT: changes per minute per address, 0 for no limit;
// DefaultChangeLimit when unset or not a plain decimal number.
unsigned ChangeLimitPerMinute(std::string_view setting);
