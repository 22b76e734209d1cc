// Delivering the notices the guestbook notes with MARROWBY_NOTIFY set
// (store/notice_spool.h) as one digest through /usr/sbin/sendmail -t -oi,
// for notify (admin/notify_command.cpp). admin/notice_delivery.cpp is the
// Linux side; admin/notice_delivery_windows.cpp the Windows one, which has
// no sendmail to hand the digest to.
#pragma once

#include "admin/admin_command.h"

// Delivers what waits in the spool beside the invocation's TABLE, as
// notify's help tells.
ToolResult DeliverNotices(const AdminInvocation& invocation);
