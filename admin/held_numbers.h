// The held list beside the table (store/held_list.h) as the commands read
// it, and take the entries decided out of it; the key of the entries' marks
// (store/entry_mark.h) that names a held entry's version.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "admin/tool_result.h"
#include "store/held_list.h"
#include "store/keyed_hash.h"

struct Table;

// The numbers the held list beside the open table names, each once, in
// increasing order; none when there is no list. Why not when
// the list is there but cannot be read. With reasons, also the rules each
// was held for.
ToolResult ReadHeldNumbers(const Table& table, std::vector<std::uint32_t>& numbers,
                           std::map<std::uint32_t, HeldReasons>* reasons = nullptr);

// Whether the held list names record n, read under the list's shared lock
// (a record lock may be held meanwhile, as a visitor's edit holds one). Why
// not, with named unset, when the list cannot be read.
ToolResult HeldListNames(const Table& table, std::uint32_t n, bool& named);

// Takes the numbers decided (approved, rejected or hidden) out of the held
// list under its lock, rewriting it only when it names any of them. Why not
// when it could not be rewritten.
ToolResult TakeOutOfHeldList(const Table& table, const std::vector<std::uint32_t>& decided);

// The key of the entries' marks beside the table, or why it cannot be used.
ToolResult ReadMarkKey(const Table& table, HashKey& key);
