/*
 * Makes guestbook tables by running the real program, then hands them around as plain bytes. One
 * table can be written into several directories, and the edits afterwards poke single bytes at
 * offsets taken from the store's layout constants. They need a table already installed.
 */
#include "tests/support/table_files.h"

#include <fstream>

#include "store/table_layout.h"

namespace guestbook {

namespace {

// Record 1 starts after the header, the field descriptors and the
// terminator; a record's first byte is its deletion flag.
constexpr std::uint32_t FirstRecordOffset = GuestDataStart;
constexpr std::uint32_t RecordLength = GuestRecordLength;
constexpr std::uint32_t FirstDescriptorOffset = HeaderLength;

}  // namespace

std::string BuildTable(const std::vector<Entry>& entries) {
    ScratchDirectory dir;
    for (const Entry& entry : entries) {
        if (SignBook(dir.path(), entry).exitCode != 0)
            return {};
    }
    return ReadFileBytes(TablePath(dir.path()));
}

std::vector<Entry> NumberedGuests(int count) {
    std::vector<Entry> guests;
    for (int i = 1; i <= count; ++i) {
        // Passwords stay within the table's eight bytes up to "pass9999".
        guests.push_back(
            {.name = "Guest " + std::to_string(i), .password = "pass" + std::to_string(i)});
    }
    return guests;
}

void InstallTable(const std::filesystem::path& directory, const std::string& table) {
    WriteFileBytes(TablePath(directory), table);
}

void MarkDeleted(const std::filesystem::path& directory, std::uint32_t record) {
    std::fstream file(TablePath(directory), std::ios::in | std::ios::out | std::ios::binary);
    // Records count from 1: record 3 starts two record lengths past the first. A 0 would wrap the
    // unsigned subtraction.
    file.seekp(FirstRecordOffset + (record - 1) * RecordLength);
    file.put('*');
}

void RenameFirstColumn(const std::filesystem::path& directory) {
    std::fstream file(TablePath(directory), std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(FirstDescriptorOffset);
    // Four letters over four, so nothing after the name shifts.
    file.write("DAYS", 4);
}

}  // namespace guestbook
