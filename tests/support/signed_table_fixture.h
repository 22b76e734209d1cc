// A fixture for tests that browse or search one table: the entries are
// signed into a fresh book by the program itself once for the whole suite,
// and every test gets its own copy of that table in its own directory, so
// it may change its copy without touching the others.
//
//     const std::vector<guestbook::Entry>& Guests() { static const std::vector<...> g{...}; return
//     g; } class ReadTest : public guestbook::SignedTableTest<Guests> {}; TEST_F(ReadTest, ...) {
//     guestbook::PostMenu(dir.path(), "READ"); ... table ... }
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/table_files.h"

namespace guestbook {

template <const std::vector<Entry>& (*Entries)()>
class SignedTableTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (table.empty())
            table = BuildTable(Entries());
    }

    void SetUp() override {
        ASSERT_FALSE(table.empty()) << "signing the book failed";
        InstallTable(dir.path(), table);
    }

    // The table's bytes as signed; the test's copy is TablePath(dir.path()).
    static inline std::string table;
    ScratchDirectory dir;
};

}  // namespace guestbook
