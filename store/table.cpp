/*
 * Resets a table's files, counters and field definitions, even when the path is refused; the
 * handle, header, lengths and lock allowance stay as they were.
 */
#include "store/table.h"

#include <algorithm>

bool InitTable(Table& table, std::string_view programPath) {
    DefineTable(table, TableFiles::BesideProgram(programPath));
    return table.files.NamesFiles();
}

void DefineTable(Table& table, const TableFiles& files) {
    table.files = files;
    table.recordCount = 0;
    table.currentRecord = 0;
    table.fieldCount = GuestFieldCount;
    std::copy(GuestFields.begin(), GuestFields.end(), table.fields.begin());
}
