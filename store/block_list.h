// The operator's block list: texts, one a line, in the file beside the
// table named like it with the extension .BLK (marrowby.BLK beside
// marrowby.DBF). The operator's tool writes it; the guestbook reads it in
// NEW and MODIFY and refuses an entry that holds any of its texts. A
// missing or empty list blocks nothing, and costs a run one failed open.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"
#include "store/table_layout.h"

struct Table;

// A list longer than this is read only this far.
inline constexpr std::size_t BlockListCapacity = 1u << 20;

// The file's bytes; false when it cannot be read (missing, a link, no
// permission). It is never followed through a symbolic link.
bool ReadBlockListFile(const char* path, std::string& content);

// The bytes of a list already open, from its start; false when a read fails.
bool ReadBlockListBytes(FileHandle& file, std::string& content);

// The texts of the list: each line without its line end and trailing
// blanks; empty lines are no text.
std::vector<std::string_view> BlockListTexts(std::string_view content);

// True when the block list beside the table holds a text that one of the
// table's values NAME to COMMENT holds (store/entry_match.h). A line with
// nothing an entry could hold blocks nothing.
bool EntryHoldsBlockedText(const Table& table, const GuestEntry& entry);
