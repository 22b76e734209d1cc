/*
 * Checks the held list, one record number to a line, against the table beside it, and mends it by
 * keeping just the good lines. CheckHeldList does the judging for both uses: AddHeldListFindings
 * appends its findings to a table report, while RepairHeldList copies the old list, says which
 * lines go and rewrites it from the numbers kept. A line is good when it names a whole, counted
 * record that is not live and that no earlier kept line names. HeldNumbersBeside merely reads the
 * numbers, without judging them.
 */
#include "admin/held_check.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "admin/admin_command.h"
#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/printable_text.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "platform/file_locks.h"
#include "store/held_list.h"

namespace held_check {

namespace {

using table_check::Finding;

// The counted records the file holds whole.
std::uint32_t RecordsHeld(const table_check::TableSource& table) {
    if (!table_check::HasRecordLayout(table))
        return 0;
    // A record must be both counted and whole: a header count of 10 with 8 whole records gives 8,
    // and 10 with 12 gives 10. Without the record layout no number is within range, and each line
    // becomes a finding.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(
        table_check::HeaderCount(table), table_check::WholeRecords(table.Size())));
}

bool IsLive(const table_check::TableSource& table, std::uint32_t n) {
    std::array<char, 1> flag{};
    // A flag that cannot be read counts as not live.
    return table.Read(RecordOffset(n), flag) && flag[0] != '*';
}

// What is wrong with the line naming n (0: no number); empty when nothing.
std::string LineProblem(std::uint32_t n, std::uint32_t records,
                        const table_check::TableSource& table,
                        const std::vector<std::uint32_t>& kept) {
    const std::string entry = "names entry " + std::to_string(n);
    if (n == 0)
        return "holds no record number";
    // Range comes before the flag, so IsLive is asked only about records the file holds.
    if (n > records)
        return entry + ", which the table does not hold";
    if (IsLive(table, n))
        return entry + ", which is live";
    // Only kept lines count as earlier ones: for 4 and 4 the second "names entry 4 again", but if
    // entry 4 is live both lines are reported as live.
    if (std::find(kept.begin(), kept.end(), n) != kept.end())
        return entry + " again";
    return "";
}

std::string ReadWhole(const FileHandle& file) {
    const table_check::FileSource source(file);
    std::string content(static_cast<std::size_t>(source.Size()), '\0');
    if (!source.Read(0, content))
        content.clear();
    return content;
}

void Say(const std::string& line) {
    std::fprintf(stdout, "%s\n", line.c_str());
}

std::string PathBeside(std::string_view tablePath, FileBeside file) {
    return TableFiles::OfTable(tablePath).Path(file).data();
}

}  // namespace

std::string HeldListPathBeside(std::string_view tablePath) {
    return PathBeside(tablePath, beside::HeldList);
}

std::string ErrorLogPathBeside(std::string_view tablePath) {
    return PathBeside(tablePath, beside::ErrorLog);
}

HeldListReport CheckHeldList(std::string_view content, const table_check::TableSource& table) {
    HeldListReport report;
    const std::uint32_t records = RecordsHeld(table);
    std::uint64_t offset = 0;
    for (std::size_t line = 1; offset < content.size(); ++line) {
        const std::size_t end = content.find('\n', offset);
        // The last line may lack its line end: with "3", a line end and "7", the second line runs
        // from offset 2 to the size, 3. next is past offset each time, so the loop ends.
        const std::size_t next = end == std::string_view::npos ? content.size() : end + 1;
        const std::vector<std::uint32_t> named =
            HeldListNumbers(content.substr(offset, next - offset));
        const std::uint32_t n = named.empty() ? 0 : named.front();
        const std::string problem = LineProblem(n, records, table, report.kept);
        if (problem.empty()) {
            report.kept.push_back(n);
        } else {
            report.findings.push_back({.severity = table_check::Severity::Problem,
                                       .offset = offset,
                                       .where = "held list, line " + std::to_string(line),
                                       .what = problem,
                                       .mendable = true});
        }
        offset = next;
    }
    return report;
}

// No value means there is no list or it could not be opened; an existing empty list gives an empty
// vector.
std::optional<std::vector<std::uint32_t>> HeldNumbersBeside(std::string_view tablePath) {
    const std::string path = HeldListPathBeside(tablePath);
    if (path.empty() || NothingAt(path))
        return std::nullopt;
    std::string failure;
    const FileHandle file = OpenRegularFile(path, failure);
    if (!file.IsOpen())
        return std::nullopt;
    std::vector<std::uint32_t> numbers = HeldListNumbers(ReadWhole(file));
    // unique drops only equal neighbours, so the sort must come first: 7, 3, 7 becomes 3, 7.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

void AddHeldListFindings(std::string_view tablePath, const table_check::TableSource& table,
                         table_check::TableReport& report) {
    const std::string path = HeldListPathBeside(tablePath);
    if (path.empty() || NothingAt(path))
        return;
    std::string failure;
    const FileHandle file = OpenRegularFile(path, failure);
    if (!file.IsOpen()) {
        report.findings.push_back({.offset = 0,
                                   .where = "held list",
                                   .what = failure + "; the guestbook cannot use it, so every "
                                                     "signing fails while new entries are held"});
        return;
    }
    HeldListReport held = CheckHeldList(ReadWhole(file), table);
    for (Finding& finding : held.findings) report.findings.push_back(std::move(finding));
}

ToolResult RepairHeldList(HeldList& list, std::string_view tablePath, bool dryRun,
                          std::string_view copyPath, bool& mended) {
    // Cleared first, so that an early return reports nothing to mend. It turns true once there are
    // findings, in a dry run too.
    mended = false;
    const std::string path = HeldListPathBeside(tablePath);
    if (path.empty())
        return ToolResult::Said(ExitCouldNot);
    FileHandle tableFile;
    if (ToolResult opened = OpenTableFile(tablePath, TableAccess::Read, tableFile); !opened)
        return opened;
    // Judged from the list's own content, the same that is copied below, rather than from a fresh
    // read of the path.
    const HeldListReport report = CheckHeldList(list.Content(), table_check::FileSource(tableFile));
    if (report.findings.empty())
        return ToolResult::Done();
    mended = true;
    if (!dryRun) {
        // The copy must succeed before the list is touched; if it fails, the list stays as it was.
        if (ToolResult copied =
                WriteNewFile(copyPath, list.Content(), "; the held list was not changed");
            !copied)
            return copied;
        Say(Joined({"copied the held list to ", Printable(copyPath)}));
    }
    constexpr std::string_view Where = "held list, ";
    for (const Finding& finding : report.findings) {
        Say(Joined({dryRun ? "would take " : "took ",
                    std::string_view(finding.where).substr(Where.size()),
                    " out of the held list: ", finding.what}));
    }
    if (dryRun)
        return ToolResult::Done();
    if (const StoreResult rewritten = list.Rewrite(report.kept); rewritten)
        return ToolResult::Done();
    return ToolResult::CouldNot(
        Quoted(path) + " could not be rewritten: " + std::string(list.Failure()), list.Result());
}

}  // namespace held_check
