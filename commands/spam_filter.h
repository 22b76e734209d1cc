// The machine's spam filter asked about an entry: SpamAssassin's spamd,
// over the protocol its own client spamc speaks (CHECK SPAMC/1.5), at
// MARROWBY_SPAMD (host:port, an address given as digits or localhost, or
// the path of a Unix socket), or where spamd listens unless told otherwise,
// 127.0.0.1 port 783, when Debian's spamd service runs (its /run/spamd.pid
// is there). The whole conversation is bounded by 2 s: a spamd that does
// not answer by then leaves the entry to the other rules, and the error log
// says so once a minute at most. A machine where nothing listens at the
// default place runs no spamd, which is no failure; an address set by
// MARROWBY_SPAMD that refuses is.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "store/table_layout.h"

struct Table;

inline constexpr std::chrono::milliseconds SpamFilterWait{2000};

enum class SpamVerdict : std::uint8_t {
    Spam,
    NotSpam,
    NoVerdict,  // no spamd, or none that answered in time
};

// spamd's verdict on the entry in the table's record buffer, spamd found
// where setting (MARROWBY_SPAMD) says.
SpamVerdict AskSpamFilter(Table& table, const GuestEntry& entry, std::string_view setting);
