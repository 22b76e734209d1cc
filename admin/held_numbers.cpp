/*
 * Reads the held list and the marks' key beside a table, and takes decided numbers out of the
 * list. Each function opens the list anew with its own deadline, so nothing is remembered between
 * calls and two calls may see different lists. Failures of the store come back as results that
 * carry the file's path and the store's reason.
 */
#include "admin/held_numbers.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "admin/arguments.h"
#include "platform/file_locks.h"
#include "store/entry_mark.h"
#include "store/table.h"

namespace {

std::string HeldListPath(const Table& table) {
    return table.files.Path(beside::HeldList).data();
}

HeldList OpenHeldList(const Table& table, HeldListUse use) {
    return HeldList::Open(table.files, use, std::chrono::steady_clock::now() + StoreLockWait);
}

}  // namespace

ToolResult HeldListNames(const Table& table, std::uint32_t n, bool& named) {
    const HeldList list = OpenHeldList(table, HeldListUse::Read);
    if (!list.Ready())
        return ToolResult::CouldNot(
            Quoted(HeldListPath(table)) + ": " + std::string(list.Failure()), list.Result());
    // Reached only with a readable list, so on failure named keeps whatever the caller had in it.
    named = list.Names(n);
    return ToolResult::Done();
}

ToolResult TakeOutOfHeldList(const Table& table, const std::vector<std::uint32_t>& decided) {
    if (decided.empty())
        return ToolResult::Done();
    // Opened for mending before the numbers are read, so that the rewrite below starts from the
    // list as it stands under this lock.
    HeldList list = OpenHeldList(table, HeldListUse::Mend);
    std::vector<std::uint32_t> kept = list.Numbers();
    std::erase_if(kept, [&](std::uint32_t n) {
        return std::find(decided.begin(), decided.end(), n) != decided.end();
    });
    // If 5 is decided and the list names 2 and 8, kept has the same size as before and no rewrite
    // is made.
    if (list.Ready() && (!list.Exists() || kept.size() == list.Numbers().size()))
        return ToolResult::Done();
    if (list.Ready() && list.Rewrite(kept))
        return ToolResult::Done();
    return ToolResult::CouldNot(Quoted(HeldListPath(table)) + " could not be changed (" +
                                    std::string(list.Failure()) +
                                    "): it still names the entries decided; check reports them and "
                                    "repair takes them out",
                                list.Result());
}

ToolResult ReadHeldNumbers(const Table& table, std::vector<std::uint32_t>& numbers,
                           std::map<std::uint32_t, HeldReasons>* reasons) {
    const HeldList list = OpenHeldList(table, HeldListUse::Read);
    if (!list.Ready())
        return ToolResult::CouldNot(
            Quoted(HeldListPath(table)) + ": " + std::string(list.Failure()), list.Result());
    numbers = list.Numbers();
    if (reasons != nullptr) {
        for (std::uint32_t n : numbers) (*reasons)[n] = list.ReasonsOf(n);
    }
    // Equal numbers must be neighbours for unique to drop them, hence the sort: 8, 2, 8 ends as 2,
    // 8.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return ToolResult::Done();
}

// The key is to be used only when this succeeds; the message names the key's file, as the fault
// lies there and not in the table.
ToolResult ReadMarkKey(const Table& table, HashKey& key) {
    const StoreResult read =
        ReadEntryMarkKey(table, std::chrono::steady_clock::now() + StoreLockWait, key);
    if (!read)
        return ToolResult::CouldNot(
            Quoted(table.files.Path(beside::MarkKey).data()) +
                ", the key of the entries' marks, cannot be used: " + std::string(read.Failure()),
            read);
    return ToolResult::Done();
}
