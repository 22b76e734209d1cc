/*
 * Keeps the queue of notices waiting to be mailed, in a text file with a fixed-width header.
 * Opening a spool takes its lock and reads the whole file into memory; adding, recording and
 * dropping then work from that copy, write their change to the file, flush it, and only afterwards
 * bring the copy up to date. The parsers accept only exact layouts, so a damaged line is passed
 * over, while a damaged header fails the open. A delivery claims its own separate lock, records
 * its progress in the header, and drops told notices on the strength of that record.
 */
#include "store/notice_spool.h"

#include <errno.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/file_length.h"
#include "platform/file_locks.h"
#include "platform/private_file.h"
#include "platform/store_file.h"
#include "store/file_access.h"

namespace {

constexpr std::uint32_t SpoolLockOffset = 0;
// Far past any byte the spool holds, so no write of its lines meets it.
constexpr std::uint32_t DeliveryLockOffset = 0xFFFFFFFEu;
constexpr std::uint32_t LockLength = 1;
constexpr std::string_view HeaderWord = "NOTICES ";

// A run of exactly width decimal digits as a number.
bool ReadDigits(std::string_view text, std::size_t width, std::uint64_t& number) {
    if (text.size() != width)
        return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

// Ten digits reach 9999999999, past 32 bits, so the value is read wide and compared before it is
// narrowed: 4294967295 passes, 4294967296 is refused.
bool ReadNumber32(std::string_view text, std::uint32_t& number) {
    std::uint64_t read = 0;
    if (!ReadDigits(text, 10, read) || read > UINT32_MAX)
        return false;
    number = static_cast<std::uint32_t>(read);
    return true;
}

bool ReadKind(std::string_view word, NoticeKind& kind) {
    for (NoticeKind candidate : {NoticeKind::New, NoticeKind::Edit, NoticeKind::Held}) {
        if (word == NoticeKindWord(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

// "0000000042 new 0000000017 owner@example.org", without its line feed.
bool ReadNoticeLine(std::string_view line, Notice& notice) {
    // Sequence 0 is refused because the header uses 0 for none. A refused line can leave notice
    // half filled, so the caller must drop it on false.
    if (line.size() < 10 || !ReadNumber32(line.substr(0, 10), notice.sequence) ||
        notice.sequence == 0)
        return false;
    line.remove_prefix(10);
    if (line.empty() || line.front() != ' ')
        return false;
    line.remove_prefix(1);
    const std::size_t kindEnd = line.find(' ');
    if (kindEnd == std::string_view::npos || !ReadKind(line.substr(0, kindEnd), notice.kind))
        return false;
    line.remove_prefix(kindEnd + 1);
    // Twelve is the least that can follow the kind: ten digits, a blank and one character of
    // recipients.
    if (line.size() < 12 || !ReadNumber32(line.substr(0, 10), notice.record) || line[10] != ' ')
        return false;
    line.remove_prefix(11);
    if (!IsRecipientList(line))
        return false;
    notice.recipients = line;
    return true;
}

// The comma, the blank and the line feed are left out on purpose: they separate addresses, fields
// and lines in the spool.
bool IsAddressCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-/=?^_`{|}~.").find(c) != std::string_view::npos;
}

bool IsDomainCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

bool IsAddress(std::string_view address) {
    // The split is at the last @; an earlier one falls into the local part, where the character
    // check refuses it, so a@b@c is no address. The domain needs no dot: owner@localhost passes.
    const std::size_t at = address.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == address.size() || address.size() > 254)
        return false;
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
        return false;
    if (domain.front() == '.' || domain.back() == '.' || domain.front() == '-' ||
        domain.find("..") != std::string_view::npos)
        return false;
    return std::all_of(local.begin(), local.end(), IsAddressCharacter) &&
           std::all_of(domain.begin(), domain.end(), IsDomainCharacter);
}

// "0000000042 new 0000000017 owner@example.org\n".
std::string NoticeLine(const Notice& notice) {
    // The longest start, with the four-letter kind edit, is 10 + 1 + 4 + 1 + 10 + 1 = 27
    // characters and a terminating zero, which fits in 32. The recipients vary in length and are
    // added apart.
    std::array<char, 32> start{};
    std::snprintf(start.data(), start.size(), "%010u %s %010u ",
                  static_cast<unsigned>(notice.sequence), NoticeKindWord(notice.kind).data(),
                  static_cast<unsigned>(notice.record));
    std::string line = start.data();
    line += notice.recipients;
    line += '\n';
    return line;
}

}  // namespace

// NoticeLine hands the word's data() to snprintf, so each word must stay a zero-terminated
// literal. ReadKind matches these same words, which makes them part of the file's format.
std::string_view NoticeKindWord(NoticeKind kind) {
    switch (kind) {
        case NoticeKind::New:
            return "new";
        case NoticeKind::Edit:
            return "edit";
        case NoticeKind::Held:
            return "held";
    }
    return "new";
}

std::string NoticeHeaderLine(const NoticeSpoolState& state) {
    // One byte more than the header leaves room for snprintf's terminating zero, which is not
    // returned. A negative time is written as 0, as a minus sign would make the field unreadable
    // to ReadNoticeHeader.
    std::array<char, NoticeHeaderBytes + 1> line{};
    std::snprintf(line.data(), line.size(), "NOTICES %010u %010u %020lld\n",
                  static_cast<unsigned>(state.told), static_cast<unsigned>(state.sending),
                  static_cast<long long>(std::max<std::int64_t>(state.lastMail, 0)));
    return {line.data(), NoticeHeaderBytes};
}

bool ReadNoticeHeader(std::string_view line, NoticeSpoolState& state) {
    // The columns are fixed: told at 8, sending at 19, the time at 30, blanks at 18 and 29, the
    // line feed at 50. Fields are parsed into a local copy, so state is untouched when the line is
    // refused.
    if (line.size() != NoticeHeaderBytes || line.substr(0, HeaderWord.size()) != HeaderWord ||
        line[18] != ' ' || line[29] != ' ' || line.back() != '\n')
        return false;
    std::uint64_t lastMail = 0;
    NoticeSpoolState read;
    if (!ReadNumber32(line.substr(8, 10), read.told) ||
        !ReadNumber32(line.substr(19, 10), read.sending) ||
        !ReadDigits(line.substr(30, 20), 20, lastMail) || lastMail > INT64_MAX)
        return false;
    read.lastMail = static_cast<std::int64_t>(lastMail);
    state = read;
    return true;
}

std::vector<Notice> ReadNotices(std::string_view content) {
    std::vector<Notice> notices;
    content.remove_prefix(std::min(content.size(), NoticeHeaderBytes));
    // Only whole lines: one without its line feed was cut short.
    for (std::size_t end = content.find('\n'); end != std::string_view::npos;
         end = content.find('\n')) {
        Notice notice;
        // Sequences rise down the file; a line that does not go above the
        // last is one a cut-short rewrite left behind.
        if (ReadNoticeLine(content.substr(0, end), notice) &&
            (notices.empty() || notice.sequence > notices.back().sequence))
            notices.push_back(std::move(notice));
        content.remove_prefix(end + 1);
    }
    return notices;
}

bool IsRecipientList(std::string_view setting) {
    if (setting.empty() || setting.size() > 1000)
        return false;
    for (;;) {
        const std::size_t comma = setting.find(',');
        // Without a comma, substr takes all that is left. A leading, doubled or trailing comma
        // yields an empty address, which IsAddress refuses.
        if (!IsAddress(setting.substr(0, comma)))
            return false;
        if (comma == std::string_view::npos)
            return true;
        setting.remove_prefix(comma + 1);
    }
}

NoticeSpool NoticeSpool::Open(const char* path, const char* logPath, NoticeSpoolUse use,
                              std::chrono::steady_clock::time_point deadline) {
    NoticeSpool spool(path, logPath, use);
    // A missing spool opened for delivery is no failure: OpenFile succeeds with no file open, so
    // Ready() holds while Exists() does not, and there is nothing to lock or read.
    if (!spool.OpenFile() || !spool.Exists())
        return spool;
    if (!LockFileRangeWaiting(spool.file_, SpoolLockOffset, LockLength, deadline)) {
        static_cast<void>(spool.Fail(LockErrorMessage));
        return spool;
    }
    // A failed read is the spool's Failure().
    static_cast<void>(spool.ReadContent());
    return spool;
}

StoreResult NoticeSpool::Add(NoticeKind kind, std::uint32_t n, std::string_view recipients) {
    // The header counts as well as the lines, because DropTold may have removed every line: with
    // told at 41 and no lines left, the next notice must be 42, or it would pass for one already
    // told.
    std::uint32_t last = std::max(state_.told, state_.sending);
    for (const Notice& notice : notices_) last = std::max(last, notice.sequence);
    // The sequence has no number left to rise to; wrapping to 0 would give a line that
    // ReadNoticeLine refuses.
    if (last == UINT32_MAX)
        return Fail(WriteErrorMessage);
    Notice notice{last + 1, kind, n, std::string(recipients)};
    std::string bytes;
    // A last line cut short keeps its own line, so this one is whole.
    if (content_.size() > NoticeHeaderBytes && content_.back() != '\n')
        bytes += '\n';
    bytes += NoticeLine(notice);
    if (StoreResult written = WriteAt(static_cast<std::uint32_t>(content_.size()), bytes); !written)
        return written;
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage);
    content_ += bytes;
    notices_.push_back(std::move(notice));
    return StoreResult::Done();
}

// Only the header's 51 bytes are overwritten, so the notices behind it stay put. content_ keeps
// the old header text; the other methods use only its length and its last byte, and state_ holds
// the current numbers.
StoreResult NoticeSpool::Record(const NoticeSpoolState& state) {
    if (!Exists())
        return Fail(CantAppendMessage);
    if (StoreResult written = WriteAt(0, NoticeHeaderLine(state)); !written)
        return written;
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage);
    state_ = state;
    return StoreResult::Done();
}

StoreResult NoticeSpool::DropTold() {
    if (!Exists() || content_.size() <= NoticeHeaderBytes)
        return StoreResult::Done();
    std::vector<Notice> kept;
    std::string lines;
    for (const Notice& notice : notices_) {
        if (notice.sequence <= state_.told)
            continue;
        lines += NoticeLine(notice);
        kept.push_back(notice);
    }
    if (!lines.empty()) {
        if (StoreResult written = WriteAt(NoticeHeaderBytes, lines); !written)
            return written;
    }
    file_.position = NoticeHeaderBytes + lines.size();
    if (!SetEndOfStoreFile(file_))
        return Fail(WriteErrorMessage);
    if (!FlushStoreFile(file_))
        return Fail(FlushErrorMessage);
    content_.resize(NoticeHeaderBytes);
    content_ += lines;
    notices_ = std::move(kept);
    return StoreResult::Done();
}

void NoticeSpool::Release() {
    static_cast<void>(file_.Close());
}

// Leaves the failure in failure_ as well as returning it. No later success clears it, so Ready()
// stays false from the first failure on.
StoreResult NoticeSpool::Fail(std::string_view message) {
    failure_ = StoreResult::FailedOn(logPath_, path_, message);
    return failure_;
}

StoreResult NoticeSpool::OpenFile() {
    if (path_.empty())
        return Fail(CantAppendMessage);
    if (use_ == NoticeSpoolUse::Add) {
        file_ = OpenOrCreatePrivateFile(path_.c_str(), 0);
    } else {
        file_ = OpenStoreFile(path_.c_str(), FileCreation::OpenExisting, FileWriting::AtPosition);
        if (!file_.IsOpen() && errno == ENOENT)
            return StoreResult::Done();  // no spool: nothing waits
    }
    return file_.IsOpen() ? StoreResult::Done() : Fail(CantAppendMessage);
}

// The spool's own lock orders its readers and writers, so the bytes are
// read as they are.
StoreResult NoticeSpool::ReadContent() {
    std::array<char, 4096> buffer{};
    file_.position = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (!ReadStoreFile(file_, buffer.data(), buffer.size(), got, LockedBytes::Ignore))
            return Fail(ReadErrorMessage);
        content_.append(buffer.data(), got);
        // A read that fills less than the buffer marks the end of the file; a file of exactly 4096
        // bytes takes a second, empty read.
        if (got < buffer.size())
            break;
    }
    if (content_.size() < NoticeHeaderBytes) {
        // New, or its first header cut short: nothing was ever added
        // behind it, as an add comes only after a whole header.
        content_.clear();
        // The new header is longer than whatever stood there, so it covers a fragment of, say, 20
        // bytes completely and no cut is needed.
        if (StoreResult written = WriteAt(0, NoticeHeaderLine({})); !written)
            return written;
        if (!FlushStoreFile(file_))
            return Fail(FlushErrorMessage);
        content_ = NoticeHeaderLine({});
    }
    // A full-length header that does not parse stops here with the file left as it is, since
    // without its numbers nobody can tell which notices were mailed.
    if (!ReadNoticeHeader(std::string_view(content_).substr(0, NoticeHeaderBytes), state_))
        return Fail(IncorrectTableMessage);
    notices_ = ReadNotices(content_);
    return StoreResult::Done();
}

// Does not flush; each caller does so itself before it changes its copy in memory.
StoreResult NoticeSpool::WriteAt(std::uint32_t offset, std::string_view bytes) {
    file_.position = offset;
    if (!WriteStoreFile(file_, bytes.data(), static_cast<std::uint32_t>(bytes.size())))
        return Fail(WriteErrorMessage);
    return StoreResult::Done();
}

// Tries the lock once, without waiting. busy tells the two closed results apart: true when the
// lock was not obtained, false when the spool could not be opened. The caller must keep the
// returned handle open for as long as it delivers, as the lock goes with it.
FileHandle ClaimNoticeDelivery(const char* path, bool& busy) {
    busy = false;
    FileHandle file = OpenStoreFile(path, FileCreation::OpenExisting, FileWriting::AtPosition);
    if (!file.IsOpen())
        return file;
    if (!LockFileRange(file, DeliveryLockOffset, LockLength)) {
        busy = true;
        return {};
    }
    return file;
}
