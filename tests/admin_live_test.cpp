// The operator moderates while the book is busy: marrowby-admin hides and
// restores entries in a loop, and reads the whole table, while sixteen
// visitors sign and others list, read and search. Nobody is turned away,
// every entry a signer was shown is stored once and whole, every moderated
// entry is in the state the tool last reported, and nothing else is in the
// table.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/admin_process.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using guestbook::Entry;
using guestbook::TableRecord;

constexpr int Signers = 16;
constexpr int SigningsEach = 30;
constexpr int Seeds = 10;

constexpr std::string_view LockError = "File Record Lock Error Has Occured";
constexpr std::string_view ReadError = "File Record Read Error";

Entry SeedEntry(int seed) {
    const std::string number = std::to_string(seed);
    const std::string tag = std::string("s").append(number);
    return sample::TaggedEntry(std::string("Seed ").append(number), tag, "p" + tag);
}

Entry SignerEntry(int signer, int signing) {
    const std::string tag = std::to_string(signer) + "-" + std::to_string(signing);
    return sample::TaggedEntry("Signer " + tag, tag, "p" + tag);
}

// The record page's name line holds exactly this name, however padded.
bool ShowsName(const std::string& page, const std::string& name) {
    const std::string line = "<B>Name </B> " + name;
    const std::size_t at = page.find(line);
    if (at == std::string::npos || at + line.size() >= page.size())
        return false;
    const char next = page[at + line.size()];
    return next == ' ' || next == '<';
}

enum class Moderated { Untouched, Hidden, Restored };

struct Outcomes {
    std::mutex mutex;
    std::vector<std::string> faults;
    std::map<std::uint32_t, Entry> signedPages;
    int signingsRefused = 0;
    int toolRefusals = 0;  // runs of the tool that met a lock and changed nothing
    int toolChanges = 0;
    int toolReads = 0;
    std::map<int, Moderated> seeds;

    void Fault(const std::string& what) {
        std::lock_guard lock(mutex);
        if (faults.size() < 20)
            faults.push_back(what);
    }
};

bool IsLockRefusal(const AdminResult& run) {
    return run.exitCode == 1 && run.output.find(" hidden\n") == std::string::npos &&
           (run.error.find(LockError) != std::string::npos ||
            run.error.find(ReadError) != std::string::npos);
}

class LiveModeration : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int seed = 1; seed <= Seeds; ++seed) {
            ASSERT_EQ(
                guestbook::StatusLineOf(guestbook::SignBook(dir_.path(), SeedEntry(seed)).output),
                "Ready");
            outcomes_.seeds[seed] = Moderated::Untouched;
        }
    }

    std::string table() const { return guestbook::TablePath(dir_.path()).string(); }

    void Sign(int signer) {
        for (int signing = 1; signing <= SigningsEach; ++signing) {
            const Entry entry = SignerEntry(signer, signing);
            const CgiResult run = guestbook::SignBook(dir_.path(), entry);
            const std::string status = guestbook::StatusLineOf(run.output);
            const std::size_t at = run.output.find("<B>Page #</B> ");
            const std::uint32_t page =
                at == std::string::npos
                    ? 0
                    : static_cast<std::uint32_t>(std::stoul(run.output.substr(at + 14)));
            // The page itself is the signing tests' to check; here it must
            // be one whole record page of this entry, naming its number.
            if (run.exitCode == 0 && page != 0 && status == "Ready" &&
                guestbook::IsOneCompletePage(run.output) && ShowsName(run.output, entry.name)) {
                std::lock_guard lock(outcomes_.mutex);
                if (!outcomes_.signedPages.emplace(page, entry).second) {
                    outcomes_.faults.push_back("page " + std::to_string(page) +
                                               " shown to two signers");
                }
            } else if (run.exitCode == 0 &&
                       (run.output == golden::PageText("error-file-record-lock-error") ||
                        run.output == golden::PageText("error-file-record-read-error"))) {
                std::lock_guard lock(outcomes_.mutex);
                ++outcomes_.signingsRefused;
            } else {
                outcomes_.Fault("signing " + entry.name + " got exit " +
                                std::to_string(run.exitCode) + ", status \"" + status + "\"");
            }
        }
    }

    // One moderator: hides a seed, then restores it, seed after seed. What
    // each seed ends as follows from the last of its runs that succeeded.
    void Moderate(const std::atomic<bool>& signing) {
        for (int round = 0; signing; ++round) {
            const int seed = 1 + round % Seeds;
            for (const auto& [verb, after] : {std::pair{"hide", Moderated::Hidden},
                                              std::pair{"restore", Moderated::Restored}}) {
                const AdminResult run = RunAdmin({table(), verb, std::to_string(seed)});
                std::lock_guard lock(outcomes_.mutex);
                if (run.exitCode == 0 && run.output.find("1 entry ") != std::string::npos) {
                    outcomes_.seeds[seed] = after;
                    ++outcomes_.toolChanges;
                } else if (run.exitCode == 0 && run.output.find("0 entries ") == 0) {
                    // Its last run failed on a lock: the entry is already as
                    // asked, which must be what the runs before left.
                    const bool wasSo = after == Moderated::Hidden
                                           ? outcomes_.seeds[seed] == Moderated::Hidden
                                           : outcomes_.seeds[seed] != Moderated::Hidden;
                    if (!wasSo)
                        outcomes_.faults.push_back(std::string(verb) + " " + std::to_string(seed) +
                                                   ": " + run.error);
                } else if (IsLockRefusal(run)) {
                    ++outcomes_.toolRefusals;
                } else if (outcomes_.faults.size() < 20) {
                    outcomes_.faults.push_back(std::string(verb) + " " + std::to_string(seed) +
                                               " got exit " + std::to_string(run.exitCode) + ": " +
                                               run.output + run.error);
                }
            }
        }
    }

    // The operator reads the busy table: a whole export, each line a whole
    // entry, or a clear refusal.
    void Export(const std::atomic<bool>& signing) {
        while (signing) {
            const AdminResult run = RunAdmin({table(), "list", "--format", "csv"});
            std::lock_guard lock(outcomes_.mutex);
            if (run.exitCode == 0 && run.output.ends_with("\r\n")) {
                ++outcomes_.toolReads;
            } else if (!IsLockRefusal(run) && outcomes_.faults.size() < 20) {
                outcomes_.faults.push_back("list got exit " + std::to_string(run.exitCode) + ": " +
                                           run.error);
            }
        }
    }

    void Browse(int browser, const std::atomic<bool>& signing) {
        std::mt19937 random(static_cast<unsigned>(browser));
        for (int round = 0; signing; ++round) {
            const std::string record = std::to_string(1 + random() % Seeds);
            CgiResult run;
            switch ((browser + round) % 3) {
                case 0:
                    run = guestbook::PostMenu(dir_.path(), "LIST");
                    break;
                case 1:
                    run = guestbook::PostFunction(dir_.path(), "READGOTO", {{"RECORD", record}});
                    break;
                default:
                    run = guestbook::PostFunction(dir_.path(), "LOCATENEXT",
                                                  {{"FIELDNAME", "NAME"},
                                                   {"FIELDNUM", "2"},
                                                   {"NAME", std::string("seed ").append(record)},
                                                   {"LOCATEVALUE", "0"},
                                                   {"RECORD", record},
                                                   {"DIRECTION", "0"}});
                    break;
            }
            const std::string status = guestbook::StatusLineOf(run.output);
            const bool expectedStatus =
                status == "Ready" || status == ReadError ||
                status == "Page Record Marked Deleted" ||
                status == std::string("seed ").append(record).append(" - Not Found ");
            if (run.exitCode != 0 || !guestbook::IsOneCompletePage(run.output) || !expectedStatus) {
                outcomes_.Fault("browsing got exit " + std::to_string(run.exitCode) +
                                ", status \"" + status + "\"");
            }
        }
    }

    ScratchDirectory dir_;
    Outcomes outcomes_;
};

TEST_F(LiveModeration, HideAndRestoreWhileVisitorsSignLoseAndTearNothing) {
    std::atomic<bool> signing = true;
    std::vector<std::thread> others;
    others.emplace_back([&] { Moderate(signing); });
    others.emplace_back([&] { Export(signing); });
    for (int browser = 0; browser < 4; ++browser)
        others.emplace_back([&, browser] { Browse(browser, signing); });
    std::vector<std::thread> signers;
    for (int signer = 1; signer <= Signers; ++signer)
        signers.emplace_back([&, signer] { Sign(signer); });
    for (std::thread& thread : signers) thread.join();
    signing = false;
    for (std::thread& thread : others) thread.join();

    for (const std::string& fault : outcomes_.faults) ADD_FAILURE() << fault;
    const std::size_t signedCount = outcomes_.signedPages.size();
    // Writers wait their turn for each other's locks (within the store's
    // bound), so nobody is turned away: every signing is stored and every
    // run of the tool does what it was asked.
    EXPECT_EQ(outcomes_.signingsRefused, 0);
    EXPECT_EQ(outcomes_.toolRefusals, 0);
    EXPECT_EQ(signedCount + static_cast<std::size_t>(outcomes_.signingsRefused),
              static_cast<std::size_t>(Signers * SigningsEach));
    // The run proves little unless the tool really worked among the visitors.
    EXPECT_GT(outcomes_.toolChanges, 0);
    EXPECT_GT(outcomes_.toolReads, 0);
    RecordProperty("signed", static_cast<int>(signedCount));
    RecordProperty("signingsRefused", outcomes_.signingsRefused);
    RecordProperty("toolChanges", outcomes_.toolChanges);
    RecordProperty("toolRefusals", outcomes_.toolRefusals);

    const guestbook::TableContents ours = guestbook::ReadThroughStore(dir_.path());
    ASSERT_TRUE(ours.opened) << ours.failure;
    ASSERT_TRUE(ours.failure.empty()) << ours.failure;
    ASSERT_EQ(ours.count, Seeds + signedCount);
    EXPECT_EQ(ReadFileBytes(table()).size(), expected::RecordOffset(ours.count + 1) + 2);

    for (int seed = 1; seed <= Seeds; ++seed) {
        Entry entry = SeedEntry(seed);
        char flag = ' ';
        if (outcomes_.seeds[seed] != Moderated::Untouched)
            entry.password.clear();
        if (outcomes_.seeds[seed] == Moderated::Hidden)
            flag = '*';
        EXPECT_EQ(ours.records[static_cast<std::size_t>(seed - 1)],
                  guestbook::StoredRecord(flag, expected::FakeDate, expected::FakeClock, entry))
            << "seed " << seed;
    }
    // Every signer's entry once, whole, on the page the signer was shown;
    // so, with the count above, nothing else.
    for (const auto& [page, entry] : outcomes_.signedPages) {
        ASSERT_GT(page, static_cast<std::uint32_t>(Seeds));
        ASSERT_LE(page, ours.count);
        EXPECT_EQ(ours.records[page - 1],
                  guestbook::StoredRecord(' ', expected::FakeDate, expected::FakeClock, entry))
            << "page " << page;
    }
    const guestbook::TableContents theirs = guestbook::ReadThroughDbfread(table());
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    EXPECT_TRUE(theirs.records == ours.records)
        << "dbfread reads the table otherwise than the store";
}

}  // namespace
