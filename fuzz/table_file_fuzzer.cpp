// Arbitrary bytes as the guestbook's table file, opened and read the way the
// commands do, then written to the way NEW, MODIFY and DELETE write.
//
// What must hold, whatever the file holds:
//  - no crash, no memory error, no undefined behaviour;
//  - a table the store accepts has its records after the terminator;
//  - a table the store refuses, and any table it only reads, is left
//    exactly as it was;
//  - every value read back fits its field;
//  - a rewrite in place touches no byte outside its own record, and an
//    append none outside the header's count and date, its record and the
//    end mark; what either wrote reads back as written.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "store/record_access.h"
#include "store/table.h"

namespace {

using fuzzing::Require;

constexpr std::uint32_t MostRecordsRead = 40;
constexpr std::uint32_t StoredRecordLength = 581;  // the flag byte and the fourteen values

struct Files {
    std::filesystem::path program;
    std::filesystem::path table;
    std::filesystem::path errorLog;
};

const Files& ScratchFiles() {
    static const Files files = [] {
        const std::filesystem::path& directory = fuzzing::RunDirectory("table");
        return Files{directory / "marrowby", directory / "marrowby.DBF",
                     directory / "marrowby.ERR"};
    }();
    return files;
}

// Only the first count bytes: a wild header can place a write gigabytes
// into a sparse file, and the bytes that matter are the ones that were there.
std::string ReadPrefix(const std::filesystem::path& path, std::size_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

void RequireValuesFit(const GuestEntry& entry) {
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
        Require(std::strlen(FieldValue(entry, i)) <= GuestFields[i].storedLength,
                "a value read back is longer than its field");
    }
}

void FillRecord(GuestEntry& entry, char flag, std::string_view marker) {
    entry.deletionFlag = flag;
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
        char* value = FieldValue(entry, i);
        std::fill_n(value, GuestFields[i].storedLength + 1, '\0');
        std::string text = std::string(marker) + std::to_string(i);
        std::copy_n(text.begin(), std::min<std::size_t>(text.size(), GuestFields[i].storedLength),
                    value);
    }
}

// Record n's values as they were just written, read back through the store.
void RequireReadsBack(Table& table, std::uint32_t n, std::string_view marker) {
    GuestEntry entry;
    if (!ReadRecord(table, n, entry))
        return;  // a file that fails to read proves nothing here
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
        std::string text =
            (std::string(marker) + std::to_string(i)).substr(0, GuestFields[i].storedLength);
        Require(text == FieldValue(entry, i), "a written record does not read back as written");
    }
}

// Bytes [from, to) of before and after, clipped to what before held, match.
void RequireUntouched(const std::string& before, const std::string& after, std::uint64_t from,
                      std::uint64_t to, const char* what) {
    to = std::min<std::uint64_t>(to, before.size());
    for (std::uint64_t i = from; i < to; ++i) {
        Require(i < after.size() && before[i] == after[i], what);
    }
}

// Where the store places record n: after the terminator (or where the file
// ended, for a table cut off right there), one header-given length apart.
std::uint64_t RecordStart(const Table& table, std::uint32_t n) {
    return table.dataStart + static_cast<std::uint64_t>(n - 1) * table.recordLength;
}

void RewriteFirstRecord(Table& table, const std::string& input) {
    const std::string before = ReadPrefix(ScratchFiles().table, input.size());
    GuestEntry entry;
    FillRecord(entry, '*', "Rewrite");
    if (!RewriteRecord(table, 1, entry))
        return;
    const std::string after = ReadPrefix(ScratchFiles().table, input.size());
    RequireUntouched(before, after, 0, RecordStart(table, 1), "a rewrite touched the header");
    RequireUntouched(before, after, RecordStart(table, 1) + StoredRecordLength, before.size(),
                     "a rewrite touched bytes after its record");
    RequireReadsBack(table, 1, "Rewrite");
}

void AppendAndCheckRecord(Table& table, const std::string& input) {
    const std::string before = ReadPrefix(ScratchFiles().table, input.size());
    GuestEntry entry;
    FillRecord(entry, ' ', "Append");
    if (!AppendRecord(table, entry))
        return;
    const std::uint32_t n = table.recordCount;
    const std::string after = ReadPrefix(ScratchFiles().table, input.size());
    Require(after.size() >= 8, "an append left no header");
    std::uint32_t counted = 0;
    std::memcpy(&counted, after.data() + 4, 4);
    Require(counted == n, "the header does not count the appended record");
    RequireUntouched(before, after, 0, 1, "an append changed the version byte");
    RequireUntouched(before, after, 8, RecordStart(table, n),
                     "an append touched a byte before its record");
    RequireReadsBack(table, n, "Append");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const Files& files = ScratchFiles();
    const std::string input(reinterpret_cast<const char*>(bytes), size);
    std::error_code error;
    std::filesystem::remove(files.errorLog, error);
    fuzzing::WriteFile(files.table, input);

    static LockWaitAllowance lockWait;
    Table table;
    Require(InitTable(table, files.program.string()), "the scratch program path is refused");
    DefineTable(table, table.files);
    if (!OpenTable(table, lockWait)) {
        Require(fuzzing::ReadFile(files.table) == input, "a refused table was changed");
        return 0;
    }
    // Every table the store accepts has its records where every dBASE
    // reader looks for them: after the header, the fourteen descriptors and
    // the terminator.
    Require(table.dataStart == 481, "the records of an accepted table start elsewhere");
    const std::uint32_t count = table.recordCount;
    const std::uint32_t last = count < MostRecordsRead ? count + 1 : MostRecordsRead;
    for (std::uint32_t n = 1; n <= last; ++n) {
        GuestEntry entry;
        if (ReadRecord(table, n, entry))
            RequireValuesFit(entry);
    }
    Require(fuzzing::ReadFile(files.table) == input, "reading the table changed it");

    if (count >= 1)
        RewriteFirstRecord(table, input);
    AppendAndCheckRecord(table, input);
    CloseTable(table);
    return 0;
}
