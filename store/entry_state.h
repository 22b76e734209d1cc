// The states of a guest entry and the changes between them: the one place
// that says what the record of each state holds. The guestbook's commands
// and the operator's tool change an entry's state only through here.
//
//   live     not marked deleted: shown on every page
//   deleted  marked deleted by its visitor, its password kept, so that the
//            visitor can reinstate it
//   hidden   marked deleted without a password: hidden or rejected by the
//            operator, or a held entry the held list could not take; only
//            the operator makes it live again
//   held     marked deleted and named in the held list (store/held_list.h):
//            waiting for the operator to approve or reject it
#pragma once

#include <cstdint>
#include <span>

#include "store/table_layout.h"

enum class EntryState : std::uint8_t { Live, Deleted, Hidden, Held };

// What the record alone says: a held entry reads as deleted (or hidden)
// until the held list is asked.
EntryState RecordState(const GuestEntry& entry);

// The state of entry n, held (sorted) being the held list's numbers.
EntryState StateOf(const GuestEntry& entry, std::uint32_t n, std::span<const std::uint32_t> held);

// A visitor's delete: marked deleted, the password kept.
void MarkDeleted(GuestEntry& entry);
// Live again: a visitor's undelete, the operator's restore and approve.
void Reinstate(GuestEntry& entry);
// The operator's hide: marked deleted, and no password to open it with.
void Hide(GuestEntry& entry);
// The operator's reject of a held entry: it stays marked deleted, and
// loses its password, so that nobody but the operator reinstates it.
void Reject(GuestEntry& entry);
