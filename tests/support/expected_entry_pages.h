// Expected pages of signing, editing and deleting, built from the pages'
// template lines (never by calling the program's writers), and the bytes a
// table record should hold.
//
//     guestbook::Entry shown{.name = "Ann", ...};
//     EXPECT_EQ(run.output, expected::EntryFormPage(expected::EntryMode::Modify, "Ready", shown,
//     3));
//
// Entry values are passed raw and escaped here, exactly as they should stand
// in the page: a form holds what the visitor typed, without the blanks the
// form reader pads a value with and without the "No Entry" of an optional
// field left empty (pass TrimmedEntry, an empty value for such a field).
// The password box of an entry form is always empty, whatever shown holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/table_layout.h"
#include "tests/support/expected_frame.h"
#include "tests/support/expected_record.h"
#include "tests/support/guestbook_requests.h"

namespace expected {

enum class EntryMode { New, Modify };

// value cut to length and padded with blanks to exactly length characters.
std::string Padded(std::string_view value, std::size_t length);

// Every value cut and padded to its field's stored length, as the form
// reader leaves a posted value in the record buffer.
guestbook::Entry PaddedEntry(const guestbook::Entry& entry);

// Every value cut to its field's stored length and its trailing blanks cut:
// the entry as the table holds it, and so as the record page shows it after
// NEW and MODIFY as well as after a Read.
guestbook::Entry TrimmedEntry(const guestbook::Entry& entry);

// The entry form's body; record is the RECORD posted in MODIFY mode.
std::string EntryFormBody(EntryMode mode, const guestbook::Entry& shown, std::uint32_t record = 0);
// The whole entry form page ("New" or "Update") with the status line.
std::string EntryFormPage(EntryMode mode, std::string_view status, const guestbook::Entry& shown,
                          std::uint32_t record = 0);

std::string UpdateSelectionPage(std::string_view status = "Ready");
std::string DeletePage(std::string_view status);

// The record page ("Read") of a live entry: the record block and the
// navigation row; date and time are the entry's own and the footer's.
std::string RecordPage(std::string_view status, const guestbook::Entry& shown,
                       std::uint32_t currentRecord, std::uint32_t recordCount,
                       std::string_view date = FakeDate, std::string_view time = FakeClock);

// The record page of an entry marked deleted: the navigation row without
// the entry.
std::string HiddenRecordPage(std::string_view status, std::uint32_t currentRecord,
                             std::uint32_t recordCount);

// Where record n (1-based) begins in a guestbook table file, and its size.
inline constexpr std::uint32_t TableDataStart = GuestDataStart;
inline constexpr std::uint32_t TableRecordLength = GuestRecordLength;
constexpr std::uint32_t RecordOffset(std::uint32_t n) {
    return TableDataStart + (n - 1) * TableRecordLength;
}

// The bytes of record n as the table file holds them.
inline std::string RecordAt(const std::string& table, std::uint32_t n) {
    return table.substr(RecordOffset(n), TableRecordLength);
}

// The 581 bytes of a stored record: flag, DATE, TIME and the twelve typed
// values, each left-aligned and padded with blanks to its stored length.
std::string RecordBytes(char flag, std::string_view date, std::string_view time,
                        const guestbook::Entry& entry);

}  // namespace expected
