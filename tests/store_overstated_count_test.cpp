// A header that counts more records than the file holds (here the most a
// count can say, as one edited byte leaves it) costs nothing: every walk
// through the table stops at the last record the file holds, so the
// visitor's pages and the operator's listings are those of the records
// there are, at once; `check` still reports the count.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"

namespace {

using Clock = std::chrono::steady_clock;

// Comfortably more than any of these takes on a table of two records, and
// far less than walking four thousand million.
constexpr std::chrono::seconds Quick{2};

using Look = std::function<std::string(const std::filesystem::path& dir)>;

Look Visitor(const std::string& verb, const guestbook::FormFields& fields) {
    return [verb, fields](const std::filesystem::path& dir) {
        return guestbook::PostFunction(dir, verb, fields).output;
    };
}

Look Operator(const std::vector<std::string>& words) {
    return [words](const std::filesystem::path& dir) {
        std::vector<std::string> all{guestbook::TablePath(dir).string()};
        all.insert(all.end(), words.begin(), words.end());
        const AdminResult run = RunAdmin(all);
        return std::to_string(run.exitCode) + "\n" + run.output + run.error;
    };
}

TEST(OverstatedCount, EveryWalkStopsAtTheLastRecordTheFileHolds) {
    const std::vector<std::pair<const char*, Look>> looks = {
        {"a search that finds nothing", Visitor("LOCATENEXT", {{"FIELDNAME", "NAME"},
                                                               {"FIELDNUM", "2"},
                                                               {"NAME", "nobody"},
                                                               {"LOCATEVALUE", "0"},
                                                               {"RECORD", "1"},
                                                               {"DIRECTION", "0"}})},
        {"a search backwards", Visitor("LOCATENEXT", {{"FIELDNAME", "NAME"},
                                                      {"FIELDNUM", "2"},
                                                      {"NAME", "nobody"},
                                                      {"LOCATEVALUE", "0"},
                                                      {"RECORD", "0"},
                                                      {"DIRECTION", "1"}})},
        {"the list", Visitor("LIST", {})},
        {"the last record", Visitor("READGOTO", {{"RECORD", "0"}})},
        {"list", Operator({"list"})},
        {"export", Operator({"export"})},
        {"hide --match", Operator({"hide", "--match", "nobody"})},
    };
    sample::TwoEntryBook truthful;
    sample::TwoEntryBook overstated;
    std::string table = overstated.table;
    table.replace(4, 4, std::string(4, '\xFF'));
    WriteFileBytes(guestbook::TablePath(overstated.dir.path()), table);

    for (const auto& [what, look] : looks) {
        SCOPED_TRACE(what);
        const Clock::time_point start = Clock::now();
        const std::string answer = look(overstated.dir.path());
        EXPECT_LT(Clock::now() - start, Quick);
        EXPECT_EQ(answer, look(truthful.dir.path()));
    }
    EXPECT_EQ(overstated.current(), table);

    const AdminResult check =
        RunAdmin({guestbook::TablePath(overstated.dir.path()).string(), "check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_NE(check.output.find("4294967295"), std::string::npos) << check.output;
}

}  // namespace
