// Many visitors at once, through the real program: sixteen visitors sign the
// book fifty times each while others list, read and search it, edit some
// of the older entries and delete and reinstate others. Nobody is refused
// because someone else was writing: every run waits its turn. Afterwards
// the table must hold exactly what the visitors were told it holds.
//
// Every value of an entry carries the same tag (the signer and the
// signing, or the seed entry and its edition), so a record put together from
// two writes, or cut short, shows as a record no visitor ever sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
constexpr int SigningsEach = 50;
constexpr int SeedEntries = 20;
constexpr int EditedSeeds = 10;  // seeds 1-10 are edited, 11-20 deleted and reinstated

Entry SignerEntry(int signer, int signing) {
    const std::string tag = std::to_string(signer) + "-" + std::to_string(signing);
    return sample::TaggedEntry("Signer " + tag, tag, "p" + tag);
}

std::string SeedPassword(int seed) {
    return "seed" + std::to_string(seed);
}

// Edition 0 is the entry as first signed.
Entry SeedEntry(int seed, int edition) {
    const std::string tag = std::to_string(seed) + "." + std::to_string(edition);
    return sample::TaggedEntry("Seed " + tag, tag, SeedPassword(seed));
}

TableRecord Stored(char flag, const Entry& entry) {
    return guestbook::StoredRecord(flag, expected::FakeDate, expected::FakeClock, entry);
}

std::uint32_t PageNumberShown(const std::string& page) {
    const std::size_t at = page.find("<B>Page #</B> ");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::uint32_t>(std::stoul(page.substr(at + 14)));
}

std::uint32_t RecordCountShown(const std::string& page) {
    const std::size_t at = page.find("<B> of </B> ");
    if (at == std::string::npos)
        return 0;
    return static_cast<std::uint32_t>(std::stoul(page.substr(at + 12)));
}

// What the visitors were told, collected from all workers.
struct Outcomes {
    std::mutex mutex;
    std::vector<std::string> faults;             // answers that break a promise
    std::map<std::uint32_t, Entry> signedPages;  // page number -> entry shown on it
    std::chrono::steady_clock::duration slowestSigning{};
    std::map<int, std::set<int>> editionsStored;  // seed -> editions whose MODIFY succeeded
    std::map<int, int> deletionToggles;           // seed -> successful DELETE toggles
    int browsingAnswers = 0;

    void Fault(const std::string& what) {
        std::lock_guard lock(mutex);
        if (faults.size() < 20)
            faults.push_back(what);
    }
};

class ManyVisitors : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int seed = 1; seed <= SeedEntries; ++seed) {
            CgiResult run = guestbook::SignBook(dir_.path(), SeedEntry(seed, 0));
            const auto record = static_cast<std::uint32_t>(seed);
            ASSERT_TRUE(
                guestbook::IsRecordPageOf(run.output, SeedEntry(seed, 0).name, record, record))
                << run.output;
        }
    }

    void Sign(int signer) {
        for (int signing = 1; signing <= SigningsEach; ++signing) {
            const Entry entry = SignerEntry(signer, signing);
            const auto start = std::chrono::steady_clock::now();
            CgiResult run = guestbook::SignBook(dir_.path(), entry);
            const auto took = std::chrono::steady_clock::now() - start;
            const std::uint32_t page = PageNumberShown(run.output);
            if (run.exitCode == 0 && page != 0 &&
                guestbook::IsRecordPageOf(run.output, entry.name, page, page)) {
                std::lock_guard lock(outcomes_.mutex);
                if (!outcomes_.signedPages.emplace(page, entry).second) {
                    outcomes_.faults.push_back("page " + std::to_string(page) +
                                               " shown to two signers");
                }
                outcomes_.slowestSigning = std::max(outcomes_.slowestSigning, took);
            } else {
                outcomes_.Fault("signing " + entry.name + " got: exit " +
                                std::to_string(run.exitCode) + ", status \"" +
                                guestbook::StatusLineOf(run.output) + "\"");
            }
        }
    }

    void Edit(int editor, const std::atomic<bool>& signing) {
        std::mt19937 random(static_cast<unsigned>(editor));
        for (int edition = editor * 1000 + 1; signing; ++edition) {
            const int seed = 1 + static_cast<int>(random() % EditedSeeds);
            const Entry entry = SeedEntry(seed, edition);
            guestbook::FormFields fields{{"RECORD", std::to_string(seed)}};
            for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
            CgiResult run = guestbook::PostFunction(dir_.path(), "MODIFY", fields);
            const std::string status = guestbook::StatusLineOf(run.output);
            if (run.exitCode == 0 && status == "Ready" &&
                guestbook::IsRecordPageOf(run.output, entry.name, static_cast<std::uint32_t>(seed),
                                          RecordCountShown(run.output))) {
                std::lock_guard lock(outcomes_.mutex);
                outcomes_.editionsStored[seed].insert(edition);
            } else {
                outcomes_.Fault("editing seed " + std::to_string(seed) + " got: exit " +
                                std::to_string(run.exitCode) + ", status \"" + status + "\"");
            }
        }
    }

    void DeleteAndReinstate(const std::atomic<bool>& signing) {
        const std::string deleted = golden::PageText("delete-marked-deleted");
        const std::string reinstated = golden::PageText("delete-marked-undeleted");
        ASSERT_FALSE(deleted.empty() || reinstated.empty());
        for (int round = 0; signing; ++round) {
            const int seed = EditedSeeds + 1 + round % (SeedEntries - EditedSeeds);
            CgiResult run = guestbook::PostFunction(
                dir_.path(), "DELETE",
                {{"PAGE", std::to_string(seed)}, {"PASSWORD", SeedPassword(seed)}});
            const std::string status = guestbook::StatusLineOf(run.output);
            if (run.exitCode == 0 && (run.output == deleted || run.output == reinstated)) {
                std::lock_guard lock(outcomes_.mutex);
                ++outcomes_.deletionToggles[seed];
            } else {
                outcomes_.Fault("deleting seed " + std::to_string(seed) + " got: exit " +
                                std::to_string(run.exitCode) + ", status \"" + status + "\"");
            }
        }
    }

    // Lists, reads and searches: every answer one complete page whose status
    // is the outcome of browsing, never a writer's lock met on the way.
    void Browse(int browser, const std::atomic<bool>& signing) {
        std::mt19937 random(static_cast<unsigned>(100 + browser));
        for (int round = 0; signing; ++round) {
            const std::string record = std::to_string(1 + random() % 400);
            CgiResult run;
            switch ((browser + round) % 4) {
                case 0:
                    run = guestbook::PostMenu(dir_.path(), "LIST");
                    break;
                case 1:
                    run = guestbook::PostFunction(dir_.path(), "LISTNEXT", {{"RECORD", record}});
                    break;
                case 2:
                    run = guestbook::PostFunction(dir_.path(), "READGOTO", {{"RECORD", record}});
                    break;
                default:
                    run = guestbook::PostFunction(dir_.path(), "LOCATENEXT",
                                                  {{"FIELDNAME", "NAME"},
                                                   {"FIELDNUM", "2"},
                                                   {"NAME", "signer 7-"},
                                                   {"LOCATEVALUE", "0"},
                                                   {"RECORD", record},
                                                   {"DIRECTION", std::to_string(round % 2)}});
                    break;
            }
            const std::string status = guestbook::StatusLineOf(run.output);
            const bool expectedStatus = status == "Ready" ||
                                        status == "Page Record Marked Deleted" ||
                                        status == "signer 7- - Not Found ";
            if (run.exitCode != 0 || !guestbook::IsOneCompletePage(run.output) || !expectedStatus) {
                outcomes_.Fault("browsing got: exit " + std::to_string(run.exitCode) +
                                ", status \"" + status + "\"");
            }
            std::lock_guard lock(outcomes_.mutex);
            ++outcomes_.browsingAnswers;
        }
    }

    ScratchDirectory dir_;
    Outcomes outcomes_;
};

TEST_F(ManyVisitors, EveryEntryShownIsStoredOnceAndWholeAndNothingElseIs) {
    std::atomic<bool> signing = true;
    std::vector<std::thread> others;
    for (int browser = 0; browser < 6; ++browser)
        others.emplace_back([&, browser] { Browse(browser, signing); });
    for (int editor = 1; editor <= 2; ++editor)
        others.emplace_back([&, editor] { Edit(editor, signing); });
    others.emplace_back([&] { DeleteAndReinstate(signing); });
    std::vector<std::thread> signers;
    for (int signer = 1; signer <= Signers; ++signer)
        signers.emplace_back([&, signer] { Sign(signer); });
    for (std::thread& thread : signers) thread.join();
    signing = false;
    for (std::thread& thread : others) thread.join();

    for (const std::string& fault : outcomes_.faults) ADD_FAILURE() << fault;
    const std::size_t signedCount = outcomes_.signedPages.size();
    EXPECT_EQ(signedCount, static_cast<std::size_t>(Signers * SigningsEach)) << "signings refused";
    // The run proves little unless the visitors really met.
    EXPECT_GT(outcomes_.browsingAnswers, 0);
    EXPECT_FALSE(outcomes_.editionsStored.empty());
    EXPECT_FALSE(outcomes_.deletionToggles.empty());

    const guestbook::TableContents ours = guestbook::ReadThroughStore(dir_.path());
    ASSERT_TRUE(ours.opened) << ours.failure;
    ASSERT_TRUE(ours.failure.empty()) << ours.failure;
    ASSERT_EQ(ours.count, SeedEntries + signedCount);
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir_.path())).size(),
              expected::RecordOffset(ours.count + 1) + 2);

    // The seeds: each edited one holds, whole, an edition whose MODIFY was
    // reported stored (or the first, if none was); each deleted one the
    // flag its toggles left.
    for (int seed = 1; seed <= SeedEntries; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TableRecord& record = ours.records[static_cast<std::size_t>(seed - 1)];
        if (seed <= EditedSeeds) {
            std::set<int> possible = outcomes_.editionsStored[seed];
            if (possible.empty())
                possible.insert(0);
            bool matched = false;
            for (int edition : possible)
                matched = matched || record == Stored(' ', SeedEntry(seed, edition));
            EXPECT_TRUE(matched) << "neither whole nor an edition that was stored: "
                                 << record.values[2];
        } else {
            const char flag = outcomes_.deletionToggles[seed] % 2 == 1 ? '*' : ' ';
            EXPECT_EQ(record, Stored(flag, SeedEntry(seed, 0)));
        }
    }
    // The signings: every page a signer was shown holds that signer's entry,
    // and there is no other record.
    for (const auto& [page, entry] : outcomes_.signedPages) {
        ASSERT_GT(page, static_cast<std::uint32_t>(SeedEntries));
        ASSERT_LE(page, ours.count);
        EXPECT_EQ(ours.records[page - 1], Stored(' ', entry)) << "page " << page;
    }

    const guestbook::TableContents theirs =
        guestbook::ReadThroughDbfread(guestbook::TablePath(dir_.path()));
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    EXPECT_EQ(theirs.count, ours.count);
    EXPECT_TRUE(theirs.records == ours.records)
        << "dbfread reads the table otherwise than the store";

    // Waiting is no failure: the log holds only the first run's note that
    // there was no table yet.
    const guestbook::ErrorLog log =
        guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir_.path())));
    EXPECT_TRUE(log.whole);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].message, "Can't Append File (open: No such file or directory)");
    RecordProperty("signed", static_cast<int>(signedCount));
    RecordProperty("slowest_signing_ms",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        outcomes_.slowestSigning)
                                        .count()));
}

}  // namespace
