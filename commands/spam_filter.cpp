/*
 * Turns an entry into a small mail, has spamd judge it over a socket and reduces the reply to one
 * of three verdicts. AskSpamFilter settles the address first; the data then runs through
 * EntryMessage, CheckRequest and Converse, and ReadVerdict reads what came back. Failures end as
 * NoVerdict, so the caller needs no error path of its own. They are logged, except that at the
 * default place a missing pid file or a refused connection passes in silence.
 */
#include "commands/spam_filter.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/calendar_time.h"
#include "platform/stream_socket.h"
#include "store/entry_match.h"
#include "store/file_access.h"
#include "store/table.h"

namespace {

constexpr std::string_view DefaultHost = "127.0.0.1";
// Where Debian's spamd service notes its process while it runs: without it
// the machine runs no spamd at the default place, and a signing is spared
// the connection that would be refused.
constexpr const char* DebianSpamdPidFile = "/run/spamd.pid";
constexpr std::uint16_t DefaultPort = 783;
constexpr std::size_t AnswerLimit = 4096;
constexpr std::string_view LineEnd = "\r\n";

constexpr std::string_view NoAnswerMessage =
    "Spam Filter Did Not Answer Within 2 s; Entries Judged By The Other Rules";
constexpr std::string_view UnusableMessage =
    "Spam Filter Could Not Be Asked; Entries Judged By The Other Rules";

// "host:port", "[v6]:port" or "/path"; false for anything else.
bool ParseSpamdSetting(std::string_view setting, SocketAddress& address) {
    if (!setting.empty() && setting.front() == '/') {
        address.host = std::string(setting);
        return true;
    }
    // The last colon splits host from port, so the colons of an IPv6 address stay in the host:
    // "[::1]:783" gives "[::1]", then "::1" without its brackets, and port 783.
    const std::size_t colon = setting.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    std::string_view host = setting.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string_view port = setting.substr(colon + 1);
    unsigned number = 0;
    // Five digits at most keep the number below 100000, far from overflow; "70000" gets through
    // here and is refused by the range check after the loop.
    if (port.empty() || port.size() > 5)
        return false;
    for (char c : port) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number == 0 || number > 65535)
        return false;
    // Written once host and port have both passed, so a refused setting leaves the caller's
    // address as it was.
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(number);
    return true;
}

// The entry as a plain mail, the form spamd judges: a few headers a mail
// would carry, then each value the visitor typed under its label.
std::string EntryMessage(const GuestEntry& entry) {
    // Zeroed, so that a local time that cannot be broken down leaves the Date header empty rather
    // than filled with stray bytes.
    std::array<char, 64> date{};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    long offset = 0;
    if (BreakDownLocal(now, local, offset)) {
        // The zone as +hhmm, written here: not every C runtime's %z does.
        const std::size_t length =
            std::strftime(date.data(), date.size(), "%a, %d %b %Y %H:%M:%S ", &local);
        // The offset is in seconds and its sign is written apart: -12600 becomes 210 minutes, then
        // "-0330".
        const long minutes = (offset < 0 ? -offset : offset) / 60;
        std::snprintf(date.data() + length, date.size() - length, "%c%02ld%02ld",
                      offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    }
    std::string body;
    for (std::uint16_t field = NameField; field <= CommentField; ++field) {
        const std::string value = StoredFieldText(entry, field);
        if (value.empty() || IsEmptyFieldMark(field, value))
            continue;
        body += GuestFields[field].label;
        body += field == CommentField ? std::string(LineEnd) : std::string();
        body += value;
        body += LineEnd;
    }
    std::string message;
    message += "From: guestbook@localhost";
    message += LineEnd;
    message += "To: guestbook@localhost";
    message += LineEnd;
    message += "Subject: Guestbook entry";
    message += LineEnd;
    message += "Date: ";
    message += date.data();
    message += LineEnd;
    message += "Message-ID: <" + std::to_string(now) + "." + std::to_string(::getpid()) +
               "@marrowby.localhost>";
    message += LineEnd;
    message += "MIME-Version: 1.0";
    message += LineEnd;
    message += "Content-Type: text/plain; charset=us-ascii";
    message += LineEnd;
    // This blank line ends the headers. What the visitor typed comes after it, so a value cannot
    // add a header of its own.
    message += LineEnd;
    message += body;
    return message;
}

std::string CheckRequest(std::string_view message) {
    std::string request = "CHECK SPAMC/1.5";
    request += LineEnd;
    // Counts the bytes of the mail alone, without the request's own lines.
    request += "Content-length: " + std::to_string(message.size());
    request += LineEnd;
    request += LineEnd;
    request += message;
    return request;
}

// "SPAMD/1.1 0 EX_OK" then a line "Spam: True ; 1000.0 / 5.0".
SpamVerdict ReadVerdict(std::string_view answer) {
    if (answer.substr(0, 6) != "SPAMD/")
        return SpamVerdict::NoVerdict;
    const std::size_t code = answer.find(' ');
    // Compared together with the blank after it: "SPAMD/1.1 0 EX_OK" yields "0 ", while a code
    // such as 76 yields "76" and no verdict.
    if (code == std::string_view::npos || answer.substr(code + 1, 2) != "0 ")
        return SpamVerdict::NoVerdict;
    const std::size_t spam = answer.find("\nSpam: ");
    if (spam == std::string_view::npos)
        return SpamVerdict::NoVerdict;
    // Seven is the length of "\nSpam: "; a reply cut off right there gives an empty text and no
    // verdict. The score is not read: spamd has already weighed it against its threshold.
    const std::string_view verdict = answer.substr(spam + 7, 5);
    if (verdict.substr(0, 4) == "True" || verdict.substr(0, 3) == "Yes")
        return SpamVerdict::Spam;
    if (verdict.substr(0, 5) == "False" || verdict.substr(0, 2) == "No")
        return SpamVerdict::NotSpam;
    return SpamVerdict::NoVerdict;
}

void LogSpamFilterFailure(Table& table, const SocketAddress& address, std::string_view message) {
    const FilePath logPath = table.files.Path(beside::ErrorLog);
    const std::string where = address.port == 0
                                  ? "spamd " + address.host
                                  : "spamd " + address.host + ":" + std::to_string(address.port);
    LogFileErrorOncePerMinute(logPath.data(), where.c_str(), message);
}

}  // namespace

SpamVerdict AskSpamFilter(Table& table, const GuestEntry& entry, std::string_view setting) {
    SocketAddress address{std::string(DefaultHost), DefaultPort};
    if (!setting.empty() && !ParseSpamdSetting(setting, address)) {
        LogSpamFilterFailure(table, {std::string(setting), 0}, UnusableMessage);
        return SpamVerdict::NoVerdict;
    }
    if (setting.empty() && ::access(DebianSpamdPidFile, F_OK) != 0)
        return SpamVerdict::NoVerdict;
    // Fixed before the connection is opened, so the whole exchange shares one wait; the steady
    // clock keeps a change of the system time from stretching it.
    const auto deadline = std::chrono::steady_clock::now() + SpamFilterWait;
    std::string answer;
    const SocketOutcome outcome =
        Converse(address, CheckRequest(EntryMessage(entry)), answer, AnswerLimit, deadline);
    // A pid file can outlast its process, so a refusal at the default place still counts as no
    // spamd; with an address set, it goes on to be logged.
    if (outcome == SocketOutcome::Refused && setting.empty())
        return SpamVerdict::NoVerdict;
    const SpamVerdict verdict =
        outcome == SocketOutcome::Answered ? ReadVerdict(answer) : SpamVerdict::NoVerdict;
    // Reached also by a reply that arrived but gave no verdict, which is logged with the unusable
    // message.
    if (verdict == SpamVerdict::NoVerdict) {
        LogSpamFilterFailure(
            table, address, outcome == SocketOutcome::NoAnswer ? NoAnswerMessage : UnusableMessage);
    }
    return verdict;
}
