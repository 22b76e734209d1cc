// Runs marrowby-admin the way an operator does: a fresh process with the
// words given, standard output and standard error kept apart, and the exit
// code; optionally as another account, as `runuser -u ACCOUNT --` starts it.
//
//     AdminResult run = RunAdmin({table.string(), "hide", "3"});
//     EXPECT_EQ(run.exitCode, 0) << run.error;
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct AdminResult {
    std::string output;  // standard output
    std::string error;   // standard error
    int exitCode = -1;   // -1 when the tool did not exit normally
};

struct AdminAccount {
    uid_t uid;
    gid_t gid;
};

AdminResult RunAdmin(const std::vector<std::string>& words,
                     std::optional<AdminAccount> account = std::nullopt);

std::filesystem::path AdminProgram();

// The account "nobody", for runs that must not be root.
AdminAccount NobodyAccount();
