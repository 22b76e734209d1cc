#include "commands/entry_notice.h"

#include <unistd.h>

#include "platform/file_locks.h"
#include "store/file_access.h"
#include "store/table.h"

namespace {

// What the notices are mailed through, on every Debian MTA.
constexpr const char* SendmailPath = "/usr/sbin/sendmail";

}  // namespace

void NoteChangeForOperator(const Table& table, std::string_view setting, NoticeKind kind,
                           std::uint32_t n, LockWaitAllowance& lockWait) {
    if (setting.empty())
        return;
    const FilePath path = table.files.Path(beside::NoticeSpool);
    const FilePath logPath = table.files.Path(beside::ErrorLog);
    if (!IsRecipientList(setting)) {
        LogFileErrorOncePerMinute(logPath.data(), path.data(),
                                  "MARROWBY_NOTIFY Is No Mail Address: Nothing Noted");
        return;
    }
    // Noted all the same: it is mailed once sendmail is there.
    if (access(SendmailPath, X_OK) != 0)
        LogFileErrorOncePerMinute(logPath.data(), path.data(),
                                  "No /usr/sbin/sendmail: Notices Wait");
    NoticeSpool spool =
        NoticeSpool::Open(path.data(), logPath.data(), NoticeSpoolUse::Add, lockWait.Deadline());
    // A spool that cannot be used is logged, and the change stands.
    if (spool.Ready())
        LogFailure(spool.Add(kind, n, setting));
    else
        LogFailure(spool.Result());
}
