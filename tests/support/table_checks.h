// Checks that a guestbook survived what a test did to it: the table read
// through the program's own store and through an independent dBASE reader
// (Debian's python3-dbfread), the error log taken apart entry by entry, and
// the page a run answered with.
//
//     guestbook::TableContents ours = guestbook::ReadThroughStore(dir.path());
//     guestbook::TableContents theirs =
//     guestbook::ReadThroughDbfread(guestbook::TablePath(dir.path())); EXPECT_TRUE(ours.opened);
//     EXPECT_EQ(ours.records, theirs.records);
//     guestbook::ErrorLog log =
//     guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir.path())));
//     EXPECT_TRUE(log.whole);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/guestbook_requests.h"

namespace guestbook {

// One record as a reader sees it: its flag and its fourteen values with the
// trailing blanks cut.
struct TableRecord {
    char flag = ' ';
    std::array<std::string, 14> values{};
    bool operator==(const TableRecord&) const = default;
};

struct TableContents {
    bool opened = false;               // the reader accepted the file as a guestbook table
    std::uint32_t count = 0;           // the records the header counts
    std::vector<TableRecord> records;  // every counted record, in file order
    std::string failure;               // why it did not open, or which record failed to read
};

// Through the program's own store, in this process: InitTable,
// DefineTable, OpenTable and ReadRecord of every counted record. Sets the
// store's program path, so call it from one thread at a time.
TableContents ReadThroughStore(const std::filesystem::path& directory);

// Through dbfread, run with Debian's own python. dbfread keeps deleted
// records apart; they are put back in file order from the flags.
TableContents ReadThroughDbfread(const std::filesystem::path& table);

// An export of marrowby-admin read back by Python's csv or json module
// (tests/support/export_records.py): each entry's record number, status and
// values as strings, in the export's column order.
struct ExportContents {
    bool read = false;  // the export is what its format promises
    std::vector<std::vector<std::string>> rows;
    std::string failure;
};
ExportContents ReadExportBack(const std::string& format, const std::filesystem::path& file);

// The entry as the table stores it after NEW or MODIFY with the given flag,
// date and time: every value cut to its field's length, its trailing blanks
// cut (the twelve typed values are taken as they are, so pass them filled).
TableRecord StoredRecord(char flag, std::string_view date, std::string_view time,
                         const Entry& entry);

struct ErrorLogEntry {
    std::string date;
    std::string time;
    std::string path;
    std::string message;
};

struct ErrorLog {
    // true when the file is nothing but whole entries: four lines each,
    // every line ended by 0x0A 0x0D, and no line holding either byte.
    bool whole = true;
    std::vector<ErrorLogEntry> entries;
};

ErrorLog ParseErrorLog(std::string_view bytes);

// The store's failure messages, each as it goes into the log.
bool IsStoreMessage(std::string_view message);

// Exactly one page: one response header, at the start, and the end of the
// document at the very end.
bool IsOneCompletePage(std::string_view output);

// The text of the status line under the banner, unescaped; empty when the
// page has none (the welcome page).
std::string StatusLineOf(std::string_view page);

// Whether the page is one whole record page with the status "Ready" that
// shows the entry named name (plain text, no markup) as record of count.
// For the runs whose record number is theirs alone (signers racing each
// other, runs killed at random moments): every other record page is
// compared whole with its expected page in tests/pages/.
bool IsRecordPageOf(std::string_view page, std::string_view name, std::uint32_t record,
                    std::uint32_t count);

}  // namespace guestbook
