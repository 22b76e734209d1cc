// What the operator is still to be told: the notice spool, the file beside
// the table named like it with the extension .NTF (marrowby.NTF beside
// marrowby.DBF). A signing, an edit or a held signing with MARROWBY_NOTIFY
// set adds one line to it under the locks it already holds; the operator's
// tool (marrowby-admin TABLE notify) mails what waits and marks it told. The
// visitor's run never waits for the mail system: it only appends a line.
//
// The file is a header line and one line a notice:
//
//   NOTICES 0000000041 0000000000 00000000001798767714\n
//   0000000042 new 0000000017 owner@example.org,other@example.org\n
//
// The header holds the last notice mailed (its sequence number), the last
// notice of a mail handed to sendmail whose outcome is not yet recorded (0
// for none), and when the last mail went (seconds since 1970). It is
// rewritten in place, in one write of its fixed width. Each notice has a
// sequence number one above the highest before it, so a notice is told once
// it is at or below the header's first number, whatever else the file holds.
// That is what makes every step safe to cut short:
//  - a signing killed while it appends leaves at most one line without its
//    line feed at the end; such a line is no notice, and the next append
//    starts on a line of its own;
//  - the lines already told are cut away only once the header says so: the
//    lines not yet told (always the last ones, sequences rising down the
//    file) are written over them right behind the header, and the file is
//    cut behind those. A rewrite cut short leaves, behind the lines it
//    wrote, pieces of the old ones: a piece that does not start a line is
//    no notice (no address holds a blank), and a whole old line is one
//    told or one already written in front of it; a line whose sequence is
//    not above the one before it is passed over, so neither is mailed;
//  - the header's second number marks a mail prepared and handed over; a
//    delivery cut short there is finished by the next (see
//    admin/notice_delivery.cpp).
//
// Like the held list, the file is created by the guestbook's own account,
// readable and writable by it alone, never through a link, and only ever
// opened as a regular file. Its first byte is the spool's lock, held by a
// signing while it appends and by the tool while it reads or rewrites the
// header, each only for that step. The byte at offset 4294967294, far past
// any line, is the delivery's own: one delivery at a time holds it from
// start to end, never waiting for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "store/store_result.h"

inline constexpr std::size_t NoticeHeaderBytes = 51;

enum class NoticeKind : std::uint8_t {
    New,   // a new entry, shown at once
    Edit,  // an entry edited by its visitor
    Held,  // a new entry held for approval
};

std::string_view NoticeKindWord(NoticeKind kind);

struct Notice {
    std::uint32_t sequence = 0;
    NoticeKind kind = NoticeKind::New;
    std::uint32_t record = 0;
    std::string recipients;  // the MARROWBY_NOTIFY setting the run had
};

struct NoticeSpoolState {
    std::uint32_t told = 0;     // the last notice mailed
    std::uint32_t sending = 0;  // the last notice of a mail handed over, or 0
    std::int64_t lastMail = 0;  // when the last mail went
};

// The header's line for state, and the state a header line holds (false
// for one that is not a header).
std::string NoticeHeaderLine(const NoticeSpoolState& state);
bool ReadNoticeHeader(std::string_view line, NoticeSpoolState& state);

// The notices of the lines after the header that hold one, in file order.
std::vector<Notice> ReadNotices(std::string_view content);

// True when setting is one address or several separated by commas, each
// local-part@domain of the plain characters an address is made of (no
// blank, quote, angle bracket or control byte): what may go into a To
// header as it is.
bool IsRecipientList(std::string_view setting);

enum class NoticeSpoolUse : std::uint8_t {
    Add,      // a run's notice: a missing spool is created
    Deliver,  // the tool's: a missing spool is one with nothing waiting
};

class NoticeSpool {
  public:
    // Opens the spool at path as use asks, takes its lock waiting until
    // deadline at most, and reads it. A failure is left in Result(), its
    // entry for the error log at logPath.
    [[nodiscard]] static NoticeSpool Open(const char* path, const char* logPath, NoticeSpoolUse use,
                                          std::chrono::steady_clock::time_point deadline);

    bool Ready() const { return static_cast<bool>(failure_); }
    std::string_view Failure() const { return failure_.Failure(); }
    // The spool's last failure, for its caller to report; done when none.
    const StoreResult& Result() const { return failure_; }
    bool Exists() const { return file_.IsOpen(); }
    const NoticeSpoolState& State() const { return state_; }
    const std::vector<Notice>& Notices() const { return notices_; }

    // Appends a notice of kind for record n to be mailed to recipients,
    // and flushes it.
    StoreResult Add(NoticeKind kind, std::uint32_t n, std::string_view recipients);
    // Rewrites the header with state and flushes it.
    StoreResult Record(const NoticeSpoolState& state);
    // Takes the notices told out of the file, keeping the others.
    StoreResult DropTold();
    // Lets go of the spool's lock (and the file).
    void Release();

  private:
    NoticeSpool(const char* path, const char* logPath, NoticeSpoolUse use)
        : path_(path), logPath_(logPath), use_(use) {}
    StoreResult Fail(std::string_view message);
    StoreResult OpenFile();
    StoreResult ReadContent();
    StoreResult WriteAt(std::uint32_t offset, std::string_view bytes);

    std::string path_;
    std::string logPath_;
    NoticeSpoolUse use_;
    FileHandle file_;
    std::string content_;
    NoticeSpoolState state_;
    std::vector<Notice> notices_;
    StoreResult failure_;
};

// The delivery's own lock on the spool at path: an open handle holding it,
// or a closed one when another delivery holds it or the spool is not there.
[[nodiscard]] FileHandle ClaimNoticeDelivery(const char* path, bool& busy);
