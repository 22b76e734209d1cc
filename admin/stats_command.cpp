// marrowby-admin TABLE stats: how full the book is.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/held_check.h"
#include "admin/printable_text.h"
#include "admin/table_check.h"
#include "store/table.h"

namespace {

// Each record visited adds to exactly one of live, deleted, hidden and held, so these four sum to
// the number of records read. oddFlags is a part of live and must not be added to that sum.
struct BookCounts {
    std::uint64_t live = 0;
    std::uint64_t deleted = 0;  // by the visitor, who may reinstate it with the password
    std::uint64_t hidden = 0;   // by the operator: no password opens it any more
    std::uint64_t held = 0;     // new, named in the held list, awaiting approval
    // Of the live ones, those whose flag byte is neither a blank nor "*":
    // the guestbook shows them as live, as it shows every record not "*".
    std::uint64_t oddFlags = 0;
    // Both dates stay empty when no record is visited; StatsCommand then prints "none" for them.
    std::string firstDate;
    std::string lastDate;
};

// Byte 0 of a record is the flag, so the first field starts at 1; this holds only while the date
// is the first field. A date of nothing but blanks or NULs comes out empty.
std::string DateOf(table_check::RecordView record) {
    std::string_view date = record.substr(1, GuestFields[DateField].storedLength);
    while (!date.empty() && (date.back() == ' ' || date.back() == '\0')) date.remove_suffix(1);
    return Printable(date);
}

// A password the store reads back as empty: blanks, or nothing before a NUL.
bool BlankPassword(table_check::RecordView record) {
    const std::string_view password =
        record.substr(table_check::PasswordOffset, table_check::PasswordBytes);
    // Without a NUL, find gives npos and substr takes the whole field. Two blanks, a NUL and then
    // "xyz" count as blank, because only the two blanks before the NUL are looked at.
    const std::size_t text = password.find('\0');
    return password.substr(0, text).find_first_not_of(' ') == std::string_view::npos;
}

// Needs heldNumbers in ascending order for the binary search. The order of the tests matters: a
// live flag wins even over a number in the held list, and the list is asked before the password,
// or a held entry would be counted as hidden or deleted.
void Count(BookCounts& counts, std::uint32_t n, table_check::RecordView record,
           const std::vector<std::uint32_t>& heldNumbers) {
    if (n == 1)
        counts.firstDate = DateOf(record);
    // Overwritten by each record, so it ends as the date of the last one visited; this relies on
    // ascending visits. Deleted records set the dates too.
    counts.lastDate = DateOf(record);
    if (record[0] != DeletedRecordFlag) {
        ++counts.live;
        if (record[0] != LiveRecordFlag)
            ++counts.oddFlags;
    } else if (std::binary_search(heldNumbers.begin(), heldNumbers.end(), n)) {
        ++counts.held;
    } else if (BlankPassword(record)) {
        ++counts.hidden;
    } else {
        ++counts.deleted;
    }
}

void Print(const char* label, const std::string& value) {
    std::fprintf(stdout, "%-13s %s\n", label, value.c_str());
}

ToolResult StatsCommand(const AdminInvocation& invocation) {
    FileHandle file;
    if (ToolResult opened = OpenTableAlone("stats", invocation, file); !opened)
        return opened;
    const table_check::FileSource source(file);
    const std::uint64_t size = source.Size();
    // Tested before anything is counted, since the walk below steps 581 bytes a record and would
    // read another layout's bytes as flags and passwords.
    if (!table_check::HasRecordLayout(source)) {
        return ToolResult::CouldNot(Quoted(invocation.tablePath) +
                                    " is not laid out as the guestbook's table; check says why");
    }
    const std::uint32_t counted = table_check::HeaderCount(source);
    // Here held is the number of records the file really holds, not those awaiting approval, which
    // are counts.held. A header counting 12 over a file with room for 10 gives 10, and the walk
    // stays inside the file.
    const auto held = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(counted, table_check::WholeRecords(size)));
    // Without a held list nothing is held, and the line is left out.
    const std::optional<std::vector<std::uint32_t>> heldNumbers =
        held_check::HeldNumbersBeside(invocation.tablePath);
    // A named vector, so that the reference below can bind to either list without a copy and stays
    // valid for the whole walk.
    const std::vector<std::uint32_t> noneHeld;
    const std::vector<std::uint32_t>& heldOnes = heldNumbers ? *heldNumbers : noneHeld;
    BookCounts counts;
    // Printing starts only after the walk has succeeded, so a failed read gives an error and no
    // partial figures.
    if (!table_check::ForEachRecord(source, held,
                                    [&](std::uint32_t n, table_check::RecordView record) {
                                        Count(counts, n, record, heldOnes);
                                    })) {
        return ToolResult::CouldNot(Quoted(invocation.tablePath) + " could not be read");
    }
    Print("records", std::to_string(held));
    if (held != counted) {
        Print("counted",
              std::to_string(counted) + " (the file holds fewer; check and repair see to it)");
    }
    Print("live", std::to_string(counts.live));
    Print("deleted", std::to_string(counts.deleted));
    Print("hidden", std::to_string(counts.hidden));
    // Tests whether there is a list, not whether it names anything: an empty list still prints a
    // held line with 0.
    if (heldNumbers)
        Print("held", std::to_string(counts.held));
    if (counts.oddFlags > 0) {
        Print("odd flags",
              std::to_string(counts.oddFlags) +
                  " of the live (a flag byte neither blank nor \"*\"; check lists them)");
    }
    Print("first entry", held > 0 ? counts.firstDate : "none");
    Print("last entry", held > 0 ? counts.lastDate : "none");
    Print("file size", std::to_string(size) + " bytes");
    // Appends go after the counted records.
    const std::uint32_t room =
        counted < table_check::RecordLimit ? table_check::RecordLimit - counted : 0;
    // A count at or past the limit gives 0 above, where the plain unsigned subtraction would wrap
    // to a huge number.
    Print("room", std::to_string(room) + " more records before the 4 GiB limit");
    return ToolResult::Done();
}

}  // namespace

const AdminCommand StatsCommandEntry{
    "stats", StatsCommand, "stats", "count the entries and the room left",
    "Prints how many records the table holds, live, deleted by their visitors\n"
    "(marked \"*\" with a password) and hidden by the operator (marked \"*\"\n"
    "without one), and, where there is a held list, held for approval (marked\n"
    "\"*\" and named in it), the dates of the first and the last entry, the\n"
    "file's size, and how many more records fit before the 4 GiB that the\n"
    "format's 32-bit positions reach.\n"};
