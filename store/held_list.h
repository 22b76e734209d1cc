// New entries held for the operator's approval: the guestbook stores such an
// entry marked deleted, so that every page and every dBASE reader passes it
// over, and notes its record number in the held list, the file beside the
// table named like it with the extension .HLD (marrowby.HLD beside
// marrowby.DBF). An entry is held while it is marked deleted and the list
// names it; the operator's tool approves it (live, out of the list) or
// rejects it (hidden, out of the list).
//
// The list is one record number a line, in ten decimal digits and a line
// feed ("0000000042\n"), in the order the entries were held. An entry held
// for the rules it broke (commands/suspicious_entry.h) has a line twice that
// width, the number, a blank and ten letters or dashes, one place for each
// rule ("0000000042 -l-s------\n": links and spam filter). Lines of these
// widths keep a rewrite safe: every line starts at a multiple of eleven
// bytes, the list only ever shrinks when it is rewritten, and a rewrite cut
// short before the file is cut to its new end leaves whole lines of the
// old list behind it, numbers that were held, never a number made of the
// pieces of two; at worst it leaves the second half of a wide line, which
// names no number. A line that is no number is passed over (check reports
// it).
//
// The file is created by the guestbook's own account, readable and writable
// by it alone, never through a link, and only ever opened as a regular
// file, as the table is. Its first byte is the list's lock: a change holds
// it exclusively from before the list is read until it is written, a
// reader shares it while it reads, each waiting for the other within the
// run's bound on lock waits.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "store/store_result.h"
#include "store/table_files.h"

struct Table;

inline constexpr std::size_t HeldLineBytes = 11;

// The rules an entry can be held for, one bit each, with the words the
// operator reads for them.
using HeldReasons = std::uint16_t;
enum HeldRule : HeldReasons {
    LinkInNameRule = 1u << 0,
    LinksRule = 1u << 1,
    RepeatedCommentRule = 1u << 2,
    SpamFilterRule = 1u << 3,
};
inline constexpr std::array<std::string_view, 4> HeldRuleWords{"link in name", "links",
                                                               "repeated comment", "spam filter"};

// The words of reasons, in the order of the rules.
std::vector<std::string_view> HeldReasonWords(HeldReasons reasons);
// The same joined by ", " ("links, spam filter"); empty for none.
std::string HeldReasonsText(HeldReasons reasons);

struct HeldEntry {
    std::uint32_t number = 0;
    HeldReasons reasons = 0;
};

// The line the list holds for record n, held for reasons: eleven bytes
// when there are none, twenty-two when there are.
std::string HeldListLine(std::uint32_t n, HeldReasons reasons = 0);

// The lines that name a record (1 to 4294967295, up to ten digits, a
// carriage return before the line feed allowed), in file order.
std::vector<HeldEntry> HeldListEntries(std::string_view content);
// Their record numbers alone.
std::vector<std::uint32_t> HeldListNumbers(std::string_view content);

enum class HeldListUse : std::uint8_t {
    Read,    // the lock shared; a missing list is an empty one
    Change,  // the lock exclusive; a missing list is created
    Mend,    // the lock exclusive; a missing list stays missing
};

class HeldList {
  public:
    // Opens the list beside the table as use asks, takes its lock waiting
    // until deadline at most, and reads it. A failure is left in Result(),
    // its entry for the error log beside the table.
    [[nodiscard]] static HeldList Open(const TableFiles& files, HeldListUse use,
                                       std::chrono::steady_clock::time_point deadline);

    // Opened, locked and read; or, for Read and Mend, not there at all.
    bool Ready() const { return static_cast<bool>(failure_); }
    std::string_view Failure() const { return failure_.Failure(); }
    // The list's last failure, for its caller to report; done when none.
    const StoreResult& Result() const { return failure_; }
    bool Exists() const { return file_.IsOpen(); }
    std::string_view Content() const { return content_; }
    const std::vector<std::uint32_t>& Numbers() const { return numbers_; }
    bool Names(std::uint32_t n) const;
    // The rules record n was held for, by every line naming it; none when
    // it was held without a rule or is not held.
    HeldReasons ReasonsOf(std::uint32_t n) const;

    // Adds record n's line, with the rules it is held for, at the end of
    // the list and flushes it (Change).
    StoreResult Add(std::uint32_t n, HeldReasons reasons = 0);
    // Rewrites the list to name exactly numbers, in their order, each with
    // the rules the list held it for, and flushes it (Change, Mend).
    StoreResult Rewrite(const std::vector<std::uint32_t>& numbers);

  private:
    HeldList(const char* path, const char* logPath, HeldListUse use)
        : path_(path), logPath_(logPath), use_(use) {}
    StoreResult Fail(std::string_view message, FailureCause cause = {});
    StoreResult OpenFile();
    StoreResult Lock(std::chrono::steady_clock::time_point deadline);
    StoreResult ReadContent();
    StoreResult WriteAt(std::uint32_t offset, std::string_view bytes);

    std::string path_;
    std::string logPath_;
    HeldListUse use_;
    FileHandle file_;
    std::string content_;
    std::vector<HeldEntry> entries_;
    std::vector<std::uint32_t> numbers_;
    StoreResult failure_;
};

// The rules record n of table was held for, read from the held list beside
// it under the list's shared lock, waiting until deadline at most; none
// when the list does not name it, or has no list. A failure to read the
// list is the result's.
StoreResult ReadHeldReasons(const Table& table, std::uint32_t n,
                            std::chrono::steady_clock::time_point deadline, HeldReasons& reasons);
