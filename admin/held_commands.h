// The entries held for the operator's approval (store/held_list.h): list
// them, approve them, reject them.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"
#include "store/held_list.h"

struct Table;

ToolResult HeldCommand(const AdminInvocation& invocation);
extern const AdminCommand HeldCommandEntry;

// The numbers the held list beside the table set up on the slots names,
// each once, in increasing order; none when there is no list. Why not when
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

ToolResult ApproveCommand(const AdminInvocation& invocation);
extern const AdminCommand ApproveCommandEntry;
ToolResult RejectCommand(const AdminInvocation& invocation);
extern const AdminCommand RejectCommandEntry;
