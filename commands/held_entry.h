// New entries held for the operator's approval, as the visitors' commands
// meet them (the held list itself: store/held_list.h). With MARROWBY_HOLD_NEW
// set to 1 by the web server, NEW stores each entry marked deleted and notes
// it in the held list. A held entry is shown nowhere: the pages treat it as
// a deleted entry, say "Entry Awaits Approval" for it where they would say
// it is deleted, and its visitor can neither reinstate it (that would
// approve it) nor make it live by editing it; with the setting on, an edit
// of a live entry holds it again. An entry stays held until the operator
// approves or rejects it, whatever the setting is meanwhile.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "guestbook/run.h"
#include "platform/file_locks.h"
#include "store/held_list.h"

struct Table;

inline constexpr std::string_view AwaitsApprovalMessage = "Entry Awaits Approval";

// A signing's part in holding: when new entries are held, the held list is
// taken before the entry is appended and kept until its number is noted,
// so that no request can find the new entry marked deleted but not yet
// listed (and reinstate it as a deleted one). When they are not held, it
// does nothing at all.
class HeldSigning {
  public:
    // Takes the held list when the run's settings hold new entries.
    [[nodiscard]] static HeldSigning Begin(Run& run);

    // False when the held list could not be taken: nothing is to be
    // appended, and Failure() says why.
    bool Ready() const { return !list_ || list_->Ready(); }
    // The store's message for what failed with the held list.
    std::string_view Failure() const { return list_ ? list_->Failure() : std::string_view(); }
    // The flag the new record is written with.
    char RecordFlag() const;
    // The status line of the page that shows the new entry.
    std::string_view PageStatus() const;
    // Notes the appended record n as held. False when the list could not
    // be written (Failure() says why): the entry has then been stripped of
    // its password, so it stays hidden and nobody reinstates it.
    [[nodiscard]] bool Note(Table& table, std::uint32_t n);

  private:
    std::optional<HeldList> list_;
};

// An edit's part in holding, looked up under the record's lock (the lock
// order of every visitor's change: the record's, then the held list's). A
// held entry stays held when edited; with MARROWBY_HOLD_NEW set to 1 every
// edit is held, so that what the operator approved is never replaced by
// what nobody reviewed. Then the held list is taken for a change and kept
// until the edit is noted in it, as a signing keeps it, so that no request
// finds the edited entry marked deleted but not yet listed.
class HeldEdit {
  public:
    // False when the held list could not be read or taken (Failure() says
    // why): the edit is not to be written.
    [[nodiscard]] bool Begin(const Table& table, std::uint32_t n, std::int16_t deletionFlag,
                             LockWaitAllowance& lockWait);
    // Whether the edit is stored marked deleted, held.
    bool Held() const { return held_; }
    std::string_view Failure() const { return failure_; }
    // After the edit is written: names record n in the list when it is not
    // named yet. False when the list could not be written: the entry has
    // then been stripped of its password, as a signing's is.
    [[nodiscard]] bool Note(Table& table, std::uint32_t n);

  private:
    std::optional<HeldList> list_;
    bool held_ = false;
    bool listed_ = false;
    std::string_view failure_;
};

enum class HeldState : std::uint8_t {
    NotHeld,
    Held,
    Unknown,  // the held list could not be read
};

struct HeldLookup {
    HeldState state = HeldState::NotHeld;
    std::string_view failure;  // the store's message, for Unknown
};

// Whether record n, read with deletionFlag, is held. Only a record marked
// deleted can be, so only for one is the held list read; its lock is
// waited for within lockWait.
HeldLookup HeldStateOf(const Table& table, std::uint32_t n, std::int16_t deletionFlag,
                       LockWaitAllowance& lockWait);

// What the status line says of record n, marked deleted: that it awaits
// approval when it is held, else that it is deleted (also when the held
// list cannot be read: the page shows no more of it either way).
std::string_view HiddenEntryStatus(const Table& table, std::uint32_t n,
                                   LockWaitAllowance& lockWait);
