// Guestbook tables for tests that browse and search: built once by the
// program itself (signed entry by entry), then copied into each test's own
// directory, so a test can change its copy without touching the others.
//
//     static std::string table = guestbook::BuildTable(entries);  // once per suite
//     ScratchDirectory dir;
//     guestbook::InstallTable(dir.path(), table);
//     guestbook::MarkDeleted(dir.path(), 2);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/guestbook_requests.h"

namespace guestbook {

// Signs a fresh book with the entries in order and returns the table file's
// bytes; empty when a run failed.
std::string BuildTable(const std::vector<Entry>& entries);

// Entries named "Guest 1" ... "Guest <count>" with passwords "pass1" ....
std::vector<Entry> NumberedGuests(int count);

// Writes the table bytes as <directory>/marrowby.DBF.
void InstallTable(const std::filesystem::path& directory, const std::string& table);

// Sets record n's deletion flag to "*" in the file, as DELETE leaves it.
void MarkDeleted(const std::filesystem::path& directory, std::uint32_t record);

// Renames the DATE column in the file's first field descriptor, so the
// table no longer is the guestbook's and every open of it is refused.
void RenameFirstColumn(const std::filesystem::path& directory);

}  // namespace guestbook
