// The operator's notice of a change a visitor made: with MARROWBY_NOTIFY set
// by the web server to one address or several separated by commas, each new
// entry, each entry held for approval and each edit of an entry is noted in
// the notice spool beside the table (store/notice_spool.h), for
// marrowby-admin TABLE notify to mail. The run never waits for the mail
// system and its page never depends on the notice: a setting that is no
// address, a machine without /usr/sbin/sendmail or a spool that cannot be
// written is a line in the error log (once a minute at most, however many
// visitors meet it), and the visitor's change stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"
#include "store/notice_spool.h"

struct Table;

// Notes kind for record n when setting (MARROWBY_NOTIFY) is not empty;
// called while the change's own locks are held, so the notice follows the
// change in the spool as the changes follow each other in the table.
void NoteChangeForOperator(const Table& table, std::string_view setting, NoticeKind kind,
                           std::uint32_t n, LockWaitAllowance& lockWait);
