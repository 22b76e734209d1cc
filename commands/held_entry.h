// New entries held for the operator's approval, as the visitors' commands
// meet them (the held list itself: store/held_list.h). With MARROWBY_HOLD_NEW
// set to 1 by the web server, NEW stores each entry marked deleted and notes
// it in the held list, and MODIFY each edit of a shown entry; with
// MARROWBY_HOLD_SUSPECT set to 1, NEW does so with an entry that breaks a
// rule of commands/suspicious_entry.h, and MODIFY with an edit that does, each
// noted with the rules it broke. A held entry is shown nowhere: the pages
// treat it as a deleted entry, say "Entry Awaits Approval" for it where they would say it is
// deleted, and its visitor can neither reinstate it (that would approve it) nor make it live by
// editing it. An entry stays held until the operator approves or rejects it, whatever the setting
// is meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "guestbook/run.h"
#include "platform/file_locks.h"
#include "store/held_list.h"
#include "store/table_layout.h"

struct Table;

inline constexpr std::string_view AwaitsApprovalMessage = "Entry Awaits Approval";

// A signing's part in holding: when new entries are held, or suspicious
// ones, the held list is taken before the entry is appended and kept until
// its number is noted, so that no request can find the new entry marked
// deleted but not yet listed (and reinstate it as a deleted one), and no
// other signing appends while this one looks for a repeat among the last
// entries. When neither is held, it does nothing at all.
class HeldSigning {
  public:
    // Takes the held list when the run's settings hold new entries, or
    // suspicious ones.
    [[nodiscard]] static HeldSigning Begin(Run& run);

    // With suspicious entries held, the rules the entry in the table's
    // record buffer breaks: those found before the list was taken (found:
    // the entry's own values, the spam filter) and a repeat among the last
    // entries of the open table, looked for now.
    void Judge(Table& table, const GuestEntry& entry, HeldReasons found);

    // False when the held list could not be taken: nothing is to be
    // appended, and Result() says why.
    bool Ready() const { return !list_ || list_->Ready(); }
    // What failed with the held list, for the page to show and the log;
    // done when nothing did.
    const StoreResult& Result() const { return failure_; }
    // The flag the new record is written with.
    char RecordFlag() const;
    // The status line of the page that shows the new entry.
    std::string_view PageStatus() const;
    // Notes the appended record n as held. False when the list could not
    // be written (Result() says why, and of a strip that failed too): the
    // entry has then been stripped of its password, so it stays hidden and
    // nobody reinstates it.
    [[nodiscard]] bool Note(Table& table, std::uint32_t n);

  private:
    bool Holds() const { return holdsEvery_ || reasons_ != 0; }

    std::optional<HeldList> list_;
    StoreResult failure_;
    bool holdsEvery_ = false;
    bool judges_ = false;
    HeldReasons reasons_ = 0;
};

// Holds the shown record n, whose edit broke the rules reasons: notes it in
// the held list, which is waited for within lockWait. To be called under
// the record's lock, before the record is written marked deleted.
StoreResult HoldEditedEntry(const Table& table, std::uint32_t n, HeldReasons reasons,
                            LockWaitAllowance& lockWait);

enum class HeldState : std::uint8_t {
    NotHeld,
    Held,
    Unknown,  // the held list could not be read
};

struct HeldLookup {
    HeldState state = HeldState::NotHeld;
    StoreResult failure;  // why, for Unknown
};

// Whether record n, read with deletionFlag, is held. Only a record marked
// deleted can be, so only for one is the held list read; its lock is
// waited for within lockWait.
HeldLookup HeldStateOf(const Table& table, std::uint32_t n, std::int16_t deletionFlag,
                       LockWaitAllowance& lockWait);

// What the status line says of record n, marked deleted: that it awaits
// approval when it is held, else that it is deleted (also when the held
// list cannot be read, which is logged: the page shows no more of it
// either way).
std::string_view HiddenEntryStatus(const Table& table, std::uint32_t n,
                                   LockWaitAllowance& lockWait);
