// The Windows side of admin/notice_delivery.h: there is no sendmail to hand
// the digest to, and the guestbook's notices stay waiting in the spool.
// The command says so and exits with "could not" (1), as it does on Linux
// when sendmail is missing; the notices go with the first run on a machine
// that has one.
#ifdef _WIN32

#include "admin/notice_delivery.h"

ToolResult DeliverNotices(const AdminInvocation&) {
    return ToolResult::CouldNot(
        "notify needs /usr/sbin/sendmail, which Windows does not have; the notices "
        "wait in the spool");
}

#endif  // _WIN32
