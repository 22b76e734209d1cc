// The Linux side of admin/notice_delivery.h; admin/notice_delivery_windows.cpp
// is the Windows one.
#ifndef _WIN32

#include "admin/notice_delivery.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "admin/arguments.h"
#include "admin/held_numbers.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "store/entry_mark.h"
#include "store/file_access.h"
#include "store/notice_spool.h"
#include "store/record_access.h"
#include "store/table.h"
#include "store/table_files.h"

extern char** environ;

// How the delivery goes, and what a kill at each point leaves (the spool's
// header is described in store/notice_spool.h):
//  1. Under the delivery's own lock, for the whole run: one delivery at a
//     time, and a second run meanwhile does nothing.
//  2. The notices waiting (after the header's "told") are read under the
//     spool's lock, which is then let go: the table is read without it, so
//     a signing that holds the table's locks never waits behind the tool.
//  3. The whole mail is written to a file of its own beside the table
//     (.NTM), flushed, and renamed into place. Killed before the rename:
//     nothing was handed over and the header still says nothing is being
//     sent; the next run writes the mail again, with whatever waits then.
//  4. The header records the last notice of that mail as "sending". From
//     here on the next run does not compose a mail again: it hands this same
//     file over, unless it finds the delivery's lock still held.
//  5. A process of its own (forked, holding the delivery's lock through the
//     same open file) starts sendmail with the file as its standard input
//     and, when sendmail is done, records the outcome: on success the
//     notices as told and the time of the mail, on failure nothing as sent,
//     so they wait for the next run. The command waits for it and exits
//     with its status. Killed here, the command leaves that process to
//     finish alone: the mail goes once, and its outcome is recorded. sendmail
//     reads a whole file, never a pipe cut short, so a kill never sends half
//     a mail.
//  6. Only if that process itself is killed after sendmail took the mail
//     and before it wrote the one header line can a mail go twice; it then
//     goes with the same Message-ID, so mail readers can tell it is one.
namespace {

constexpr std::size_t NamedNotices = 50;
constexpr std::int64_t SecondsBetweenMails = 60;
constexpr const char* SendmailPath = "/usr/sbin/sendmail";
// The tool is nobody's page: it waits longer than a visitor's run for a
// signing to finish with the spool.
constexpr std::chrono::seconds SpoolWait{30};

std::string Sibling(const Table& table, FileBeside file) {
    return table.files.Path(file).data();
}

struct NotifyPaths {
    std::string spool;
    std::string log;
    std::string mail;
    std::string table;  // as the commands in the mail name it
};

NoticeSpool OpenSpool(const NotifyPaths& paths) {
    return NoticeSpool::Open(paths.spool.c_str(), paths.log.c_str(), NoticeSpoolUse::Deliver,
                             std::chrono::steady_clock::now() + SpoolWait);
}

ToolResult SpoolFailure(const NotifyPaths& paths, const NoticeSpool& spool) {
    return ToolResult::CouldNot(Quoted(paths.spool) + ": " + std::string(spool.Failure()),
                                spool.Result());
}

// A value as the body shows it: as stored, but no byte that could end or
// break a line of the mail.
std::string BodyText(std::string_view value) {
    std::string text;
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        text += byte < 0x20 || byte == 0x7F ? ' ' : c;
    }
    return text;
}

// The name as a Subject may hold it: every control byte removed, and when
// anything but ASCII is left, the whole in RFC 2047 encoded words, UTF-8 by
// declaration (a byte that is no UTF-8 becomes '?').
std::string SubjectText(std::string_view name) {
    std::string kept;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F)
            continue;
        if (byte < 0x80) {
            kept += name[i];
            continue;
        }
        std::size_t length = byte >= 0xF0 && byte < 0xF5   ? 4
                             : byte >= 0xE0                ? 3
                             : byte >= 0xC2 && byte < 0xE0 ? 2
                                                           : 0;
        bool whole = length != 0 && i + length <= name.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(name[i + k]) & 0xC0) == 0x80;
        if (!whole) {
            kept += '?';
            continue;
        }
        kept.append(name.substr(i, length));
        i += length - 1;
    }
    return kept;
}

void AppendBase64(std::string& out, std::string_view bytes) {
    static constexpr char Digits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += Digits[(group >> 18) & 63];
        out += Digits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? Digits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? Digits[group & 63] : '=';
    }
}

// "Subject: " and text, in encoded words of at most 45 bytes of UTF-8 on
// lines of their own when text is not all ASCII; never a sequence split.
std::string SubjectHeader(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return "Subject: " + std::string(text) + "\n";
    std::string header = "Subject:";
    while (!text.empty()) {
        std::size_t take = std::min<std::size_t>(45, text.size());
        while (take < text.size() && (static_cast<unsigned char>(text[take]) & 0xC0) == 0x80)
            --take;
        header += " =?UTF-8?B?";
        AppendBase64(header, text.substr(0, take));
        header += "?=\n";
        text.remove_prefix(take);
    }
    return header;
}

// The path as one word a shell takes as it is.
std::string ShellWord(std::string_view text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@").find(c) != std::string_view::npos;
    });
    if (plain)
        return std::string(text);
    std::string word = "'";
    for (char c : BodyText(text)) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

std::string CommandLine(const NotifyPaths& paths, std::string_view words) {
    return "marrowby-admin " + ShellWord(paths.table) + " " + std::string(words);
}

std::string_view KindText(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::New:
            return "New entry";
        case NoticeKind::Edit:
            return "Entry edited";
        case NoticeKind::Held:
            return "New entry held for approval";
    }
    return "Entry";
}

// One notice as the mail shows it, from the entry as the table holds it
// now; never its password, nor any field but those named.
ToolResult AppendNotice(std::string& body, Table& table, const NotifyPaths& paths,
                        const Notice& notice, const std::vector<std::uint32_t>& held,
                        const HashKey* key) {
    const std::string n = std::to_string(notice.record);
    body += std::string(KindText(notice.kind)) + " " + n + "\n";
    if (notice.record > table.recordCount) {
        body += "  (no longer in the table)\n\n";
        return ToolResult::Done();
    }
    RenewLockWait();
    GuestEntry entry;
    if (ToolResult read = ReadEntry(table, notice.record, entry); !read)
        return read;
    const EntryState status = StateOf(entry, notice.record, held);
    body += "  Name:    " + BodyText(StoredValue(entry, NameField)) + "\n";
    body += "  Date:    " + BodyText(StoredValue(entry, DateField)) + " " +
            BodyText(StoredValue(entry, TimeField)) + "\n";
    body += "  Comment: " + BodyText(StoredValue(entry, CommentField)) + "\n";
    switch (status) {
        case EntryState::Held: {
            // Named by its mark (store/entry_mark.h), so that the commands
            // below act only on the version this mail shows.
            const std::string marked = key != nullptr ? n + "@" + EntryMark(*key, entry) : n;
            body += "  Status:  awaits approval as " + marked + "\n";
            body += "  Approve: " + CommandLine(paths, "approve " + marked) + "\n";
            body += "  Reject:  " + CommandLine(paths, "reject " + marked) + "\n";
            break;
        }
        case EntryState::Live:
            body += "  Status:  shown\n";
            body += "  Hide:    " + CommandLine(paths, "hide " + n) + "\n";
            break;
        case EntryState::Deleted:
            body += "  Status:  deleted by its visitor since\n";
            body += "  Hide:    " + CommandLine(paths, "hide " + n) + "\n";
            break;
        case EntryState::Hidden:
            body += "  Status:  hidden since\n";
            break;
    }
    body += "\n";
    return ToolResult::Done();
}

std::string ListOfRecipients(std::string_view setting) {
    std::string to;
    for (char c : setting) to += c == ',' ? std::string(", ") : std::string(1, c);
    return to;
}

std::string HostName() {
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0')
        return "localhost";
    std::string host = name.data();
    // Only what a domain may hold goes into the Message-ID.
    std::erase_if(host, [](char c) {
        return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.');
    });
    return host.empty() ? "localhost" : host;
}

// The whole mail for the waiting notices: headers made from the setting
// and fixed texts alone (and the name, cleaned, in the Subject), then the
// body. Why not when an entry could not be read.
ToolResult ComposeMail(Table& table, const NotifyPaths& paths, const std::vector<Notice>& waiting,
                       std::string& mail) {
    std::vector<std::uint32_t> held;
    if (ToolResult read = ReadHeldNumbers(table, held); !read)
        return read;
    // Without the marks' key the mail names held entries by number alone,
    // and the key's failure is logged.
    HashKey key{};
    bool keyed = false;
    if (!held.empty()) {
        const StoreResult read =
            ReadEntryMarkKey(table, std::chrono::steady_clock::now() + StoreLockWait, key);
        LogFailure(read);
        keyed = static_cast<bool>(read);
    }
    std::string body = waiting.size() == 1
                           ? "One notice from the guestbook " + paths.table + ":\n\n"
                           : std::to_string(waiting.size()) + " notices from the guestbook " +
                                 paths.table + ", in the order they came:\n\n";
    const std::size_t named = std::min(waiting.size(), NamedNotices);
    for (std::size_t i = 0; i < named; ++i) {
        if (ToolResult appended =
                AppendNotice(body, table, paths, waiting[i], held, keyed ? &key : nullptr);
            !appended)
            return appended;
    }
    if (waiting.size() > named) {
        body += "And " + std::to_string(waiting.size() - named) + " more, from entry " +
                std::to_string(waiting[named].record) + " on:\n  " +
                CommandLine(paths, "list --after " + std::to_string(waiting[named].record - 1)) +
                "\n";
    }
    std::string subject;
    if (waiting.size() == 1) {
        std::string name;
        GuestEntry entry;
        if (waiting.front().record <= table.recordCount &&
            ReadEntry(table, waiting.front().record, entry))
            name = SubjectText(StoredValue(entry, NameField));
        subject = "Guestbook: " + std::string(KindText(waiting.front().kind)) + " " +
                  std::to_string(waiting.front().record) + (name.empty() ? "" : " from " + name);
    } else {
        subject = "Guestbook: " + std::to_string(waiting.size()) + " notices";
    }
    mail = "To: " + ListOfRecipients(waiting.back().recipients) + "\n";
    mail += SubjectHeader(subject);
    mail += "Message-ID: <marrowby." + std::to_string(waiting.front().sequence) + "-" +
            std::to_string(waiting.back().sequence) + "." +
            std::to_string(static_cast<long long>(std::time(nullptr))) + "@" + HostName() + ">\n";
    mail += "MIME-Version: 1.0\n";
    mail += "Content-Type: text/plain; charset=UTF-8\n";
    mail += "Content-Transfer-Encoding: 8bit\n";
    mail += "Auto-Submitted: auto-generated\n";
    mail += "\n";
    mail += body;
    return ToolResult::Done();
}

// The mail file written whole under a name of its own, flushed, and
// renamed into place: the file at paths.mail is always a whole mail.
ToolResult WriteMailFile(const NotifyPaths& paths, std::string_view mail) {
    const std::string temporary = paths.mail + ".new";
    static_cast<void>(unlink(temporary.c_str()));
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return ToolResult::CouldNot(Quoted(temporary) +
                                    " could not be created: " + std::strerror(errno));
    }
    bool written = true;
    for (std::size_t done = 0; written && done < mail.size();) {
        const ssize_t put = write(fd, mail.data() + done, mail.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        written = put > 0;
        if (written)
            done += static_cast<std::size_t>(put);
    }
    written = written && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), paths.mail.c_str()) != 0) {
        ToolResult failed = ToolResult::CouldNot(Quoted(paths.mail) +
                                                 " could not be written: " + std::strerror(errno));
        static_cast<void>(unlink(temporary.c_str()));
        return failed;
    }
    return ToolResult::Done();
}

ToolResult RecordState(const NotifyPaths& paths, const NoticeSpoolState& state, bool dropTold) {
    NoticeSpool spool = OpenSpool(paths);
    if (!spool.Ready() || !spool.Exists())
        return SpoolFailure(paths, spool);
    if (!spool.Record(state))
        return SpoolFailure(paths, spool);
    if (dropTold && !spool.DropTold())
        return SpoolFailure(paths, spool);
    return ToolResult::Done();
}

// sendmail -t -oi with the mail file as its standard input; its exit
// status, or -1 when it could not be started.
int RunSendmail(const NotifyPaths& paths) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, paths.mail.c_str(),
                                     O_RDONLY | O_NOFOLLOW, 0);
    std::array<char*, 4> argv{const_cast<char*>(SendmailPath), const_cast<char*>("-t"),
                              const_cast<char*>("-oi"), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, SendmailPath, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Step 5: the hand-over and its record, in a process of its own.
ToolResult HandOver(const NotifyPaths& paths, const NoticeSpoolState& state) {
    std::fflush(nullptr);
    const pid_t recorder = fork();
    if (recorder < 0) {
        return ToolResult::CouldNot(std::string("could not start the delivery: ") +
                                    std::strerror(errno));
    }
    if (recorder == 0) {
        const int sent = RunSendmail(paths);
        NoticeSpoolState after = state;
        after.sending = 0;
        if (sent == 0) {
            after.told = state.sending;
            after.lastMail = std::time(nullptr);
        }
        ToolResult recorded = RecordState(paths, after, sent == 0);
        static_cast<void>(unlink(paths.mail.c_str()));
        if (sent != 0) {
            const std::string why = sent < 0 ? std::string("could not be started")
                                             : "exited with status " + std::to_string(sent);
            recorded.Then(ToolResult::CouldNot(std::string(SendmailPath) + " " + why +
                                               "; the notices wait for the next run"));
            LogFileErrorOncePerMinute(paths.log.c_str(), paths.spool.c_str(),
                                      "Sendmail Failed: Notices Wait");
        }
        // This process ends here, and says what it has to say itself; the
        // command reports its status alone.
        const int status = WriteResult(recorded);
        std::fflush(nullptr);
        _exit(status);
    }
    int status = 0;
    while (waitpid(recorder, &status, 0) < 0) {
        if (errno != EINTR)
            return ToolResult::Said(ExitCouldNot);
    }
    return ToolResult::Said(WIFEXITED(status) ? WEXITSTATUS(status) : ExitCouldNot);
}

bool MailFileExists(const NotifyPaths& paths) {
    struct stat status {};
    return lstat(paths.mail.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

ToolResult DeliverNotices(const AdminInvocation& invocation) {
    Table table;
    if (ToolResult opened = OpenTargetTable(table, invocation.tablePath, TableAccess::Read);
        !opened)
        return opened;
    NotifyPaths paths{Sibling(table, beside::NoticeSpool), Sibling(table, beside::ErrorLog),
                      Sibling(table, beside::NoticeMail), std::string(invocation.tablePath)};
    if (char* full = realpath(paths.table.c_str(), nullptr)) {
        paths.table = full;
        std::free(full);
    }
    bool busy = false;
    const FileHandle claim = ClaimNoticeDelivery(paths.spool.c_str(), busy);
    if (!claim.IsOpen()) {
        CloseTable(table);
        // Busy: the other delivery mails what waits. No spool: nothing does.
        return ToolResult::Done();
    }
    NoticeSpool spool = OpenSpool(paths);
    if (!spool.Ready()) {
        CloseTable(table);
        return SpoolFailure(paths, spool);
    }
    NoticeSpoolState state = spool.State();
    if (state.sending != 0 && MailFileExists(paths)) {
        // Step 6's case, or a run killed between steps 4 and 5: that mail
        // is what goes next.
        spool.Release();
        CloseTable(table);
        return HandOver(paths, state);
    }
    std::vector<Notice> waiting;
    for (const Notice& notice : spool.Notices()) {
        if (notice.sequence > state.told)
            waiting.push_back(notice);
    }
    if (waiting.empty()) {
        const bool tidied = (state.sending == 0 || spool.Record({state.told, 0, state.lastMail})) &&
                            spool.DropTold();
        CloseTable(table);
        return tidied ? ToolResult::Done() : SpoolFailure(paths, spool);
    }
    const std::int64_t now = std::time(nullptr);
    if (now >= state.lastMail && now - state.lastMail < SecondsBetweenMails) {
        CloseTable(table);
        return ToolResult::Done();  // the next run, a minute after the last mail
    }
    spool.Release();
    if (access(SendmailPath, X_OK) != 0) {
        CloseTable(table);
        LogFileErrorOncePerMinute(paths.log.c_str(), paths.spool.c_str(),
                                  "No /usr/sbin/sendmail: Notices Wait");
        return ToolResult::CouldNot(
            std::string("no ") + SendmailPath + " on this machine; " +
            std::to_string(waiting.size()) +
            " notices wait (install a mail system: postfix, exim4 or opensmtpd)");
    }
    std::string mail;
    ToolResult composed = ComposeMail(table, paths, waiting, mail);
    CloseTable(table);
    if (!composed)
        return composed;
    if (ToolResult written = WriteMailFile(paths, mail); !written)
        return written;
    state.sending = waiting.back().sequence;
    if (ToolResult recorded = RecordState(paths, state, false); !recorded)
        return recorded;
    return HandOver(paths, state);
}

#endif  // not _WIN32
