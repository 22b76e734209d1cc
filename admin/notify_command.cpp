// Mailing the operator what visitors did: the notices the guestbook notes
// with MARROWBY_NOTIFY set (store/notice_spool.h), delivered through
// /usr/sbin/sendmail -t -oi.
#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/notice_delivery.h"

namespace {

// Checks the command line of notify and leaves the whole delivery to DeliverNotices, whose result
// it returns unchanged. The command takes no words of its own, so "notify 5" ends as a usage error
// before the table is opened or any mail is composed.
ToolResult NotifyCommand(const AdminInvocation& invocation) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("notify", invocation.arguments, {}, parsed); !read)
        return read;
    if (!parsed.words.empty())
        return ToolResult::UsageError("notify", "unexpected " + Quoted(parsed.words.front()));
    return DeliverNotices(invocation);
}

}  // namespace

// The help is printed as it stands after the usage line, so it carries its own line breaks. Its
// "first 50" and "one mail a minute" repeat NamedNotices and SecondsBetweenMails in
// admin/notice_delivery.cpp; a change there has to be made here too.
const AdminCommand NotifyCommandEntry{
    "notify", NotifyCommand, "notify", "mail the waiting notices of new and edited entries",
    "Mails what waits in the notice spool beside TABLE (TABLE's name with .NTF)\n"
    "as one digest through /usr/sbin/sendmail -t -oi, to the addresses\n"
    "MARROWBY_NOTIFY named when the last of them was noted: each new entry,\n"
    "each entry held for approval and each edit, with its number, name, date\n"
    "and comment as stored and the commands to hide, approve or reject it; the\n"
    "first 50 and how many more. At most one mail a minute: what waits\n"
    "meanwhile is left for the next run. Run it every few seconds (scripts/serve\n"
    "does, the package's systemd timer does), as the account that owns TABLE;\n"
    "a second run while one delivers does nothing.\n"
    "\n"
    "Each notice is mailed once: when sendmail fails or is missing the notices\n"
    "stay waiting (exit status 1) and go with the next mail; a delivery killed\n"
    "while sendmail runs is finished by a process of its own, and one killed\n"
    "before is finished by the next run with the same mail. Nothing is written\n"
    "on standard output.\n"};
