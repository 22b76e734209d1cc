// Writing the table's entries one after another, as list and export do:
// text lines for people, or CSV or JSON for scripts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "admin/record_output.h"
#include "store/held_list.h"
#include "store/keyed_hash.h"

struct EntrySelection {
    std::string_view format = "text";  // text, csv or json
    PasswordColumn password = PasswordColumn::Left;
    std::optional<EntryState> only;  // every status when empty
    std::uint32_t after = 0;         // only entries numbered above
    // The numbers the held list names, in increasing order: the entries
    // marked deleted among them are held.
    std::vector<std::uint32_t> held;
    // When set, each entry is named with its mark (store/entry_mark.h) as
    // N@MARK: in the text line's first column, and in a column "mark" of
    // CSV and a key of JSON, before the reasons.
    std::optional<HashKey> markKey;
    // With the rules each held entry broke (held): a line under its text
    // line, a reasons column in csv, a reasons array in json.
    bool showReasons = false;
    std::map<std::uint32_t, HeldReasons> reasons;
};

// Walks the open table, writes the entries selected to
// standard output a stretch at a time, and closes the table. Done, or why
// not (what was written until then stays written).
ToolResult WriteEntries(Table& table, const EntrySelection& selection);
