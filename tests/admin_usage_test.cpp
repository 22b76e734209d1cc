// marrowby-admin's own words: --help printed from its table of commands,
// and every usage error answered with exit 2 and a message on standard
// error, before any TABLE is looked at.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/admin_process.h"

namespace {

TEST(AdminHelp, ListsEveryCommandWithoutATable) {
    const AdminResult run = RunAdmin({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output.rfind("Usage: marrowby-admin TABLE COMMAND [OPTIONS] [ARGS]\n", 0), 0u);
    for (const char* verb : {"list", "show"}) {
        EXPECT_NE(run.output.find(std::string("\n  ") + verb + " "), std::string::npos) << verb;
    }
}

TEST(AdminHelp, CommandHelpNeedsNoTable) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"/nowhere/marrowby.DBF", "list", "--help"},
          std::vector<std::string>{"--help", "list"}}) {
        const AdminResult run = RunAdmin(words);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(
            run.output.rfind("Usage: marrowby-admin TABLE list [--live | --deleted | --hidden]", 0),
            0u)
            << run.output;
    }
}

}  // namespace
