/*
 * Answers a feed request with an Atom document built from the table's newest undeleted records, or
 * with a short answer when the method is wrong, the table cannot be read or the client's copy is
 * current. The table's modification time is taken first and serves as the feed's date, the
 * fallback for entries without a usable one, and Last-Modified. Records are then read from the
 * last one down, the table is closed, and the finished document is hashed for its tag. Only after
 * that are the client's validators compared, so a 304 saves the transfer but not the reading.
 */
#include "commands/feed_command.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "guestbook/run.h"
#include "pages/feed_page.h"
#include "platform/calendar_time.h"
#include "request/cgi_environment.h"
#include "store/entry_match.h"
#include "store/file_access.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

constexpr std::size_t FeedEntries = 20;

std::string Rfc3339Utc(std::time_t when) {
    std::tm parts{};
    (void)BreakDownUtc(when, parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Moment 0 comes out as "Thu, 01 Jan 1970 00:00:00 GMT", 29 characters, which fit the buffer with
// their terminator.
std::string HttpDate(std::time_t when) {
    std::tm parts{};
    (void)BreakDownUtc(when, parts);
    // The C locale's day and month names, as HTTP wants them.
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", Days[parts.tm_wday],
                  parts.tm_mday, Months[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

// Takes exactly count digits with no sign or blank allowed: from 5, count 2 in "2024/03/07" gives
// 0, then 3. On failure value may hold a partial number, so callers must go by the result.
bool ReadDigits(std::string_view text, std::size_t from, std::size_t count, int& value) {
    value = 0;
    if (from + count > text.size())
        return false;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// DATE "YYYY/MM/DD" and TIME "HH:MM:SS", the server's local time, in
// RFC 3339 with that time's offset; fallback when they hold no such moment.
std::string EntryUpdated(std::string_view date, std::string_view time,
                         const std::string& fallback) {
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The two length tests must stay first: they keep the separator positions after them inside
    // the text.
    if (date.size() != 10 || time.size() != 8 || date[4] != '/' || date[7] != '/' ||
        time[2] != ':' || time[5] != ':' || !ReadDigits(date, 0, 4, year) ||
        !ReadDigits(date, 5, 2, month) || !ReadDigits(date, 8, 2, day) ||
        !ReadDigits(time, 0, 2, hour) || !ReadDigits(time, 3, 2, minute) ||
        !ReadDigits(time, 6, 2, second) || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 59)
        return fallback;
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // A negative value has mktime work out whether summer time applied at that moment.
    parts.tm_isdst = -1;
    const std::time_t when = std::mktime(&parts);
    std::tm local{};
    long offset = 0;
    // Breaking the moment down again yields the offset in force on the entry's own date, which can
    // differ from today's.
    if (when == static_cast<std::time_t>(-1) || !BreakDownLocal(when, local, offset))
        return fallback;
    // The sign is dropped before dividing and printed separately: an offset of -12600 seconds is
    // 210 minutes and prints as "-03:30".
    const int minutes = static_cast<int>((offset < 0 ? -offset : offset) / 60) % (24 * 60);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::string_view ShownValue(const GuestEntry& stored, std::uint16_t field) {
    const std::string_view value = FieldValue(stored, field);
    return IsEmptyFieldMark(field, value) ? std::string_view{} : value;
}

FeedEntry TakeEntry(const GuestEntry& stored, std::uint32_t n, const std::string& fallback) {
    FeedEntry entry;
    entry.number = n;
    // The name is taken as stored, because capture refuses an empty one and never puts "No Entry"
    // there.
    entry.name = FieldValue(stored, NameField);
    for (std::uint16_t field : {CityField, StateField, CountryField}) {
        const std::string_view part = ShownValue(stored, field);
        if (part.empty())
            continue;
        // The separator goes in only after an earlier part, so a city and a country without a
        // state read "York, UK".
        if (!entry.place.empty())
            entry.place += ", ";
        entry.place += part;
    }
    entry.webPage = ShownValue(stored, WebPageField);
    entry.comment = ShownValue(stored, CommentField);
    entry.updated =
        EntryUpdated(FieldValue(stored, DateField), FieldValue(stored, TimeField), fallback);
    return entry;
}

// Colon and brackets admit a port and an IPv6 address; a slash, blank or quote is refused and so
// cannot enter the feed's links.
bool IsHostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == ':' || c == '[' || c == ']';
}

bool IsHostText(std::string_view host) {
    if (host.empty() || host.size() > 255)
        return false;
    for (char c : host) {
        if (!IsHostCharacter(c))
            return false;
    }
    return true;
}

// The site's origin, for the feed's absolute links and ids: the host the
// request named (the servers' set-ups answer only their own names), else
// the server's own name.
std::string SiteOrigin(const CgiEnvironment& environment) {
    const bool secure =
        environment.Value("HTTPS") == "on" || environment.Value("REQUEST_SCHEME") == "https";
    std::string host(environment.Value("HTTP_HOST"));
    if (!IsHostText(host)) {
        host = environment.Value("SERVER_NAME");
        const std::string_view port = environment.Value("SERVER_PORT");
        // A port is added only when it is not the scheme's default: 8080 gives "name:8080", while
        // 443 under https adds nothing. A usable HTTP_HOST skips this, as it carries its own port.
        if (!port.empty() && port != (secure ? "443" : "80")) {
            host += ':';
            host += port;
        }
        if (!IsHostText(host))
            host = "localhost";
    }
    std::string origin = secure ? "https://" : "http://";
    origin += host;
    return origin;
}

// Folds each byte into a 64-bit value that wraps on overflow, then prints 16 hex digits within the
// quotes an ETag needs. The cast keeps the hash the same whether char is signed or not.
std::string EntityTag(std::string_view document) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : document) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// If-None-Match: "*" or a list of tags, weak ones compared weakly.
bool MatchesEntityTag(std::string_view header, std::string_view tag) {
    // Each turn takes the text up to the next comma. Splitting there cannot break a match, since
    // our own tags hold only hex digits and quotes.
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        std::string_view one = Trimmed(header.substr(0, comma));
        if (one.substr(0, 2) == "W/")
            one.remove_prefix(2);
        if (one == "*" || one == tag)
            return true;
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    return false;
}

// The text is copied because the parser takes a zero-terminated string. A date in another form
// gives false, and the caller then sends the full feed.
bool ParseHttpDate(std::string_view text, std::time_t& when) {
    std::tm parts{};
    const std::string copy(text);
    if (!ParseCalendarText(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", parts))
        return false;
    when = UtcMomentOf(parts);
    return when != static_cast<std::time_t>(-1);
}

// Whether the client's copy is the current one. A change within the second
// the table last changed in is not told apart by Last-Modified, so that
// validator counts only once that second is over.
bool ClientCopyIsCurrent(const CgiEnvironment& environment, std::string_view tag,
                         std::time_t changed) {
    // When this header is present it decides alone: a tag that does not match means a full answer,
    // whatever the date header says.
    const std::string_view noneMatch = environment.Value("HTTP_IF_NONE_MATCH");
    if (!noneMatch.empty())
        return MatchesEntityTag(noneMatch, tag);
    std::time_t since = 0;
    if (!ParseHttpDate(environment.Value("HTTP_IF_MODIFIED_SINCE"), since))
        return false;
    // With a change at second 1000 and the same date sent back, the test fails while the clock
    // reads 1000 and passes from 1001 on.
    return changed <= since && std::time(nullptr) > changed;
}

}  // namespace

bool IsFeedRequest(std::string_view scriptName) {
    constexpr std::string_view FeedName = "/feed.atom";
    // The size test comes first, since the subtraction would wrap for a shorter name.
    return scriptName.size() >= FeedName.size() &&
           scriptName.substr(scriptName.size() - FeedName.size()) == FeedName;
}

void FeedCommand(Run& run) {
    const CgiEnvironment& environment = run.request.environment;
    const std::string_view method = environment.Value("REQUEST_METHOD");
    if (method != "GET" && method != "HEAD") {
        WriteFeedMethodRefused();
        return;
    }
    Table& table = run.table;
    if (StoreResult opened = OpenTable(table, run.lockWait); !opened) {
        LogFailure(opened);
        WriteFeedUnavailable(opened.Failure());
        return;
    }
    struct stat status {};
    // Read before the records, so a write during the loop leaves the feed with the older date and
    // a later request still sees a change.
    const std::time_t changed =
        fstat(table.handle.Descriptor(), &status) == 0 ? status.st_mtime : std::time(nullptr);
    const std::string fallback = Rfc3339Utc(changed);
    std::vector<FeedEntry> entries;
    GuestEntry stored;
    // The limit counts entries taken, not records read, so deleted ones do not shorten the feed.
    // An empty table skips the loop and gives a feed without entries.
    for (std::uint32_t n = table.recordCount; n >= 1 && entries.size() < FeedEntries; --n) {
        if (StoreResult read = ReadRecord(table, n, stored); !read) {
            // One unreadable record gives up the whole feed instead of leaving a gap in it.
            CloseTable(table);
            LogFailure(read);
            WriteFeedUnavailable(read.Failure());
            return;
        }
        if (stored.deletionFlag != DeletedRecordFlag)
            entries.push_back(TakeEntry(stored, n, fallback));
    }
    CloseTable(table);
    // The site's origin is handed to the document, so the tag can differ between host names for
    // the same entries.
    const std::string document = BuildFeedDocument(SiteOrigin(environment), fallback, entries);
    const std::string tag = EntityTag(document);
    const std::string lastModified = HttpDate(changed);
    if (ClientCopyIsCurrent(environment, tag, changed))
        WriteFeedNotModified(tag, lastModified);
    else
        WriteFeed(document, tag, lastModified, method == "GET");
}
