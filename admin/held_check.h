// What check finds in the held list beside the table (store/held_list.h),
// and what repair mends of it: a line that names no record, a record the
// table does not hold, a record that is live (approved or restored, as an
// operator's change cut short between the entry and the list leaves it),
// a record named twice. Mending rewrites the list with the records it
// names that are held, each once, in their order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "admin/table_check.h"
#include "admin/tool_result.h"

class HeldList;

namespace held_check {

// The held list beside TABLE, as the guestbook names it; empty when the
// path is longer than the guestbook's files may have.
std::string HeldListPathBeside(std::string_view tablePath);
// The error log beside TABLE, named as the held list is.
std::string ErrorLogPathBeside(std::string_view tablePath);

struct HeldListReport {
    std::vector<table_check::Finding> findings;
    std::vector<std::uint32_t> kept;  // what the mended list names
};

// Holds the list's bytes against the records of the table in source (the
// counted ones the file holds whole).
HeldListReport CheckHeldList(std::string_view content, const table_check::TableSource& table);

// The numbers the held list beside TABLE names, each once, in increasing
// order, read as the list stands, without its lock; nullopt when there is
// no list (or none that can be read, which check reports).
std::optional<std::vector<std::uint32_t>> HeldNumbersBeside(std::string_view tablePath);

// Adds the findings about the held list beside TABLE to report, reading
// the list as it stands, without its lock. A list that is not there has
// none.
void AddHeldListFindings(std::string_view tablePath, const table_check::TableSource& table,
                         table_check::TableReport& report);

// Mends list, the held list beside TABLE opened for mending (or, with
// dryRun, for reading), saying on standard output what it takes out (or
// would). Before it rewrites the list it keeps the list as it was in the
// new file copyPath. Done when the list is sound afterwards; mended says
// whether anything was (or would be) taken out.
ToolResult RepairHeldList(HeldList& list, std::string_view tablePath, bool dryRun,
                          std::string_view copyPath, bool& mended);

}  // namespace held_check
