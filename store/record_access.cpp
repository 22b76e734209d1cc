#include "store/record_access.h"

#include <algorithm>
#include <string_view>

#include "store/table_slot.h"

namespace {
void SetLastError(std::string_view message) {
    LastErrorText.fill('\0');
    std::copy_n(message.begin(), std::min(message.size(), LastErrorText.size() - 1),
                LastErrorText.begin());
}
}  // namespace

std::uint16_t OpenTable(std::uint16_t) {
    SetLastError("Can't Append File");
    return 0;
}

std::uint16_t ReadRecord(std::uint16_t, std::uint32_t) {
    SetLastError("File Record Read Error");
    return 0;
}

std::uint16_t WriteRecord(std::uint16_t, std::uint16_t, std::uint32_t) {
    SetLastError("File Record Write Error");
    return 0;
}

std::uint16_t CloseTable(std::uint16_t slot) {
    return TableSlots[slot].handle.Close() ? 1 : 0;
}
