// A small command-line view of the table store for the interoperability
// checks: it opens the table beside a program path the way a run does and
// lists, appends or rewrites records through the store's own operations.
//
//   table_tool list <program path>
//       one line per record: the flag byte, then the 14 values, tab-separated
//   table_tool append <program path> <14 values>
//   table_tool delete <program path> <record number>
//
// Exits 0 on success, 1 with the store's message on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "store/record_access.h"
#include "store/table.h"

namespace {

int Fail(const StoreResult& failed) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(failed.Failure().size()),
                 failed.Failure().data());
    return 1;
}

int List(Table& table) {
    const std::uint32_t count = table.recordCount;
    GuestEntry entry;
    for (std::uint32_t n = 1; n <= count; ++n) {
        if (StoreResult read = ReadRecord(table, n, entry); !read)
            return Fail(read);
        std::printf("%c", static_cast<char>(entry.deletionFlag));
        for (std::uint16_t i = 0; i < GuestFieldCount; ++i)
            std::printf("\t%s", FieldValue(entry, i));
        std::printf("\n");
    }
    return 0;
}

int Append(Table& table, char** values) {
    GuestEntry entry;
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) {
        const std::size_t length =
            std::min<std::size_t>(std::strlen(values[i]), Field(table, i).storedLength);
        std::memcpy(FieldValue(entry, i), values[i], length);
        FieldValue(entry, i)[length] = '\0';
    }
    StoreResult appended = AppendRecord(table, entry);
    return appended ? 0 : Fail(appended);
}

int Delete(Table& table, const char* number) {
    const auto n = static_cast<std::uint32_t>(std::strtoul(number, nullptr, 10));
    GuestEntry entry;
    if (StoreResult read = ReadRecord(table, n, entry); !read)
        return Fail(read);
    entry.deletionFlag = DeletedRecordFlag;
    StoreResult rewritten = RewriteRecord(table, n, entry);
    return rewritten ? 0 : Fail(rewritten);
}

int Run(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string_view command = argv[1];
    static LockWaitAllowance lockWait;
    Table table;
    if (!InitTable(table, argv[2]))
        return 2;
    DefineTable(table, table.files);
    if (StoreResult opened = OpenTable(table, lockWait); !opened)
        return Fail(opened);
    int result = 2;
    if (command == "list")
        result = List(table);
    if (command == "append" && argc == 3 + GuestFieldCount)
        result = Append(table, argv + 3);
    if (command == "delete" && argc == 4)
        result = Delete(table, argv[3]);
    CloseTable(table);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    return Run(argc, argv);
}
