// The guestbook in broken surroundings, through the real program: a
// directory it may not write, a table that is a directory, is cut short or is
// not a guestbook table, a disk that is full, an error log that cannot be
// written. Every run answers with exit code 0 and one complete page naming
// the failure, and nothing else is damaged.
//
// A read-only directory and a full disk are made with small tmpfs mounts
// when the tests run as root (root may write anywhere a mode forbids), and
// with a directory mode otherwise; where neither can be had the test says so
// and is skipped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"
#include "tests/support/table_files.h"

namespace {

using guestbook::Entry;
using guestbook::FormFields;
using guestbook::ServerVariables;

using sample::Ann;

const std::string& GuestbookOfSix() {
    static const std::string table = guestbook::BuildTable(guestbook::NumberedGuests(6));
    return table;
}

// A tmpfs of its own, unmounted again with the object.
class SmallFileSystem {
  public:
    SmallFileSystem(const std::filesystem::path& where, const std::string& options)
        : where_(where) {
        mounted_ =
            ::mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_)
            ::umount2(where_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    bool MakeReadOnly() {
        return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// Fills the file system until it has no room left.
void FillUp(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    while (::write(descriptor, block.data(), block.size()) > 0) {
    }
    ::close(descriptor);
}

::testing::AssertionResult AnswersWith(const CgiResult& run, const char* page) {
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << "the run ended with " << run.exitCode;
    return golden::PageMatches("the page", "", run.output, page);
}

class BrokenSurroundings : public ::testing::Test {
  protected:
    std::filesystem::path TableBytes() const { return guestbook::TablePath(dir_.path()); }
    std::filesystem::path Log() const { return guestbook::ErrorLogPath(dir_.path()); }
    ScratchDirectory dir_;
};

// Every command that opens the table, on a file that is not a whole
// guestbook table: the store's message, and the file as it was.
TEST_F(BrokenSurroundings, TablesThatAreNotWholeGuestbookTablesAreReportedAndLeftAlone) {
    const std::string whole = GuestbookOfSix();
    ASSERT_FALSE(whole.empty());
    struct BrokenTable {
        const char* what;
        std::string bytes;
    };
    std::string memo = whole;
    memo[0] = '\x83';
    std::string renamed = whole;
    renamed.replace(32 + 32 * 4, 4, "TOWN");  // CITY's descriptor
    const std::vector<BrokenTable> tables{
        {"an empty file", ""},
        {"cut inside the header", whole.substr(0, 20)},
        {"header only", whole.substr(0, 32)},
        {"cut inside the field descriptors", whole.substr(0, 300)},
        {"cut just before the terminator", whole.substr(0, 480)},
        {"the wrong version byte", memo},
        {"a column of another name", renamed},
    };
    const std::vector<std::pair<const char*, guestbook::FormFields>> requests{
        {"LIST", {{"MENU", "LIST"}}},
        {"READGOTO", {{"FUNCTION", "READGOTO"}, {"RECORD", "2"}}},
        {"NEW", {}},
        {"DELETE", {{"FUNCTION", "DELETE"}, {"PAGE", "2"}, {"PASSWORD", "pass2"}}},
        {"LOCATENEXT",
         {{"FUNCTION", "LOCATENEXT"},
          {"FIELDNAME", "NAME"},
          {"FIELDNUM", "2"},
          {"NAME", "Guest"},
          {"LOCATEVALUE", "0"},
          {"RECORD", "1"},
          {"DIRECTION", "0"}}},
    };
    for (const BrokenTable& table : tables) {
        for (const auto& [verb, fields] : requests) {
            SCOPED_TRACE(std::string(table.what) + ", " + verb);
            WriteFileBytes(TableBytes(), table.bytes);
            CgiResult run = std::string(verb) == "NEW" ? guestbook::SignBook(dir_.path(), Ann)
                                                       : guestbook::PostForm(dir_.path(), fields);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(guestbook::IsOneCompletePage(run.output));
            EXPECT_EQ(guestbook::StatusLineOf(run.output), "InCorrect Database File");
            EXPECT_TRUE(ReadFileBytes(TableBytes()) == table.bytes) << "the table was changed";
        }
    }
    EXPECT_TRUE(guestbook::ParseErrorLog(ReadFileBytes(Log())).whole);
}

// Cut inside its last record, the table still serves the whole records and
// what the file holds of the cut one, the rest of it read as empty values
// (as NULs in its place would read); a new entry goes after the counted
// ones, and the cut record stays cut.
TEST_F(BrokenSurroundings, ATableCutInsideARecordKeepsServingTheWholeOnes) {
    const std::string whole = GuestbookOfSix();
    std::string padded = whole;
    padded.replace(expected::RecordOffset(6) + 100,
                   expected::RecordOffset(7) - expected::RecordOffset(6) - 100,
                   expected::RecordOffset(7) - expected::RecordOffset(6) - 100, '\0');
    const auto lists = [this] {
        return std::vector<std::string>{
            guestbook::PostMenu(dir_.path(), "LIST").output,
            guestbook::PostFunction(dir_.path(), "LISTNEXT", {{"RECORD", "5"}}).output};
    };
    WriteFileBytes(TableBytes(), padded);
    const std::vector<std::string> paddedLists = lists();
    const std::string cut = whole.substr(0, expected::RecordOffset(6) + 100);
    WriteFileBytes(TableBytes(), cut);
    EXPECT_EQ(lists(), paddedLists);
    CgiResult list = guestbook::PostMenu(dir_.path(), "LIST");
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_TRUE(guestbook::IsOneCompletePage(list.output));
    EXPECT_EQ(guestbook::StatusLineOf(list.output), "Ready");
    CgiResult read = guestbook::PostFunction(dir_.path(), "READGOTO", {{"RECORD", "6"}});
    EXPECT_TRUE(guestbook::IsOneCompletePage(read.output));

    CgiResult signing = guestbook::SignBook(dir_.path(), Ann);
    EXPECT_PAGE(signing.output, "read-ann-7-of-7");
    const std::string after = ReadFileBytes(TableBytes());
    EXPECT_EQ(after.substr(32, expected::RecordOffset(6) + 100 - 32), cut.substr(32));
    EXPECT_EQ(after.size(), expected::RecordOffset(8) + 2);
}

// What the path holds: its kind, and for a link where it points.
std::string PathKind(const std::filesystem::path& path) {
    const std::filesystem::file_status status = std::filesystem::symlink_status(path);
    switch (status.type()) {
        case std::filesystem::file_type::not_found:
            return "nothing";
        case std::filesystem::file_type::regular:
            return "file";
        case std::filesystem::file_type::directory:
            return "directory";
        case std::filesystem::file_type::fifo:
            return "fifo";
        case std::filesystem::file_type::symlink:
            return "link to " + std::filesystem::read_symlink(path).string();
        default:
            return "other";
    }
}

// What a planted path leads to, and how it must look afterwards.
struct Planted {
    const char* what;
    std::function<void(const std::filesystem::path& at, const std::filesystem::path& elsewhere)>
        plant;
};

std::vector<Planted> NonFiles() {
    return {
        {"a directory",
         [](const auto& at, const auto&) {
             std::filesystem::create_directory(at);
             WriteFileBytes(at / "inside", "keep");
         }},
        {"a link to a guestbook table elsewhere",
         [](const auto& at, const auto& elsewhere) {
             WriteFileBytes(elsewhere / "other.DBF", GuestbookOfSix());
             std::filesystem::create_symlink(elsewhere / "other.DBF", at);
         }},
        {"a link to a file elsewhere that is not there",
         [](const auto& at, const auto& elsewhere) {
             std::filesystem::create_symlink(elsewhere / "new.DBF", at);
         }},
        {"a link to a directory elsewhere",
         [](const auto& at, const auto& elsewhere) {
             std::filesystem::create_directory_symlink(elsewhere, at);
         }},
        {"a FIFO", [](const auto& at, const auto&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
}

// Everything under a directory, path and bytes.
std::map<std::string, std::string> Contents(const std::filesystem::path& directory) {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory)) {
        found[entry.path().string()] =
            entry.is_regular_file() ? ReadFileBytes(entry.path()) : PathKind(entry.path());
    }
    return found;
}

// A guestbook directory with something planted in place of one of its
// files, and the directory elsewhere that it may lead to; what both held
// once it was planted.
struct PlantedSite {
    PlantedSite(const Planted& planted,
                std::filesystem::path (*place)(const std::filesystem::path& directory))
        : path(place(dir.path())) {
        planted.plant(path, elsewhere.path());
        kind = PathKind(path);
        beyond = Contents(elsewhere.path());
    }
    // Nothing was made in place of the planted path, and nothing it leads
    // to was touched.
    void ExpectUntouched() const {
        EXPECT_EQ(PathKind(path), kind);
        EXPECT_EQ(Contents(elsewhere.path()), beyond);
    }

    ScratchDirectory dir;
    ScratchDirectory elsewhere;
    std::filesystem::path path;
    std::string kind;
    std::map<std::string, std::string> beyond;
};

// Something other than a file where the table belongs, planted by another
// account, say: every command is refused as a table of another kind is,
// nothing is created in its place, and whatever it leads to is never
// opened, read or written.
TEST_F(BrokenSurroundings, ATableThatIsNoFileIsRefusedAndWhatItLeadsToIsLeftAlone) {
    const std::vector<std::pair<const char*, guestbook::FormFields>> requests{
        {"LIST", {{"MENU", "LIST"}}},
        {"READGOTO", {{"FUNCTION", "READGOTO"}, {"RECORD", "1"}}},
        {"NEW", {}},
        {"DELETE", {{"FUNCTION", "DELETE"}, {"PAGE", "2"}, {"PASSWORD", "pass2"}}},
    };
    for (const Planted& planted : NonFiles()) {
        SCOPED_TRACE(planted.what);
        const PlantedSite site(planted, guestbook::TablePath);
        const std::filesystem::path& dir = site.dir.path();
        for (const auto& [verb, fields] : requests) {
            SCOPED_TRACE(verb);
            const CgiResult run = std::string(verb) == "NEW" ? guestbook::SignBook(dir, Ann)
                                                             : guestbook::PostForm(dir, fields);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(guestbook::IsOneCompletePage(run.output));
            EXPECT_EQ(guestbook::StatusLineOf(run.output), "InCorrect Database File");
        }
        // The set-up run, as an operator starting the program by hand.
        CgiRequest setUpRun;
        setUpRun.program = MarrowbyProgram();
        setUpRun.startedAs = dir / "marrowby";
        const CgiResult setUp = RunCgi(setUpRun);
        EXPECT_EQ(setUp.exitCode, 0);
        EXPECT_TRUE(guestbook::IsOneCompletePage(setUp.output));

        site.ExpectUntouched();
        const guestbook::ErrorLog log =
            guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir)));
        EXPECT_TRUE(log.whole);
        ASSERT_FALSE(log.entries.empty());
        EXPECT_EQ(log.entries.back().message, "InCorrect Database File");
        EXPECT_EQ(log.entries.back().path, site.path.string());
    }
}

// The same where the error log belongs: the runs go on as with a log that
// cannot be written, and nothing the planted path leads to is touched.
TEST_F(BrokenSurroundings, AnErrorLogThatIsNoFileIsNeverWritten) {
    for (const Planted& planted : NonFiles()) {
        SCOPED_TRACE(planted.what);
        const PlantedSite site(planted, guestbook::ErrorLogPath);
        // A reader of the FIFO would be handed whatever was written into it.
        const int reader = ::open(site.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

        // The first signing logs that there was no table yet.
        EXPECT_TRUE(AnswersWith(guestbook::SignBook(site.dir.path(), Ann), "read-ann-1-of-1"));

        site.ExpectUntouched();
        if (site.kind == "fifo") {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "something was written into the FIFO";
        }
        if (reader >= 0)
            ::close(reader);
        EXPECT_EQ(guestbook::ReadThroughStore(site.dir.path()).count, 1u);
    }
}

// With no log to write to, every failure is still reported to the visitor,
// and everything else works as before.
TEST_F(BrokenSurroundings, AnErrorLogThatCannotBeWrittenLosesOnlyTheLogEntries) {
    std::filesystem::create_directory(Log());
    // The first signing logs that the table was missing, and cannot.
    EXPECT_TRUE(AnswersWith(guestbook::SignBook(dir_.path(), Ann), "read-ann-1-of-1"));
    {
        // Another run holding the place where the next entry goes, past
        // the store's bound.
        HeldLock next(TableBytes(), expected::RecordOffset(2), 1);
        ASSERT_TRUE(next.held());
        EXPECT_TRUE(
            AnswersWith(guestbook::SignBook(dir_.path(), Ann), "error-file-record-lock-error"));
    }
    EXPECT_TRUE(AnswersWith(guestbook::SignBook(dir_.path(), Ann), "read-ann-2-of-2"));
    EXPECT_TRUE(std::filesystem::is_empty(Log()));
    EXPECT_EQ(guestbook::ReadThroughStore(dir_.path()).count, 2u);
}

class LimitedFileSystem : public BrokenSurroundings {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        mount_ = std::make_unique<SmallFileSystem>(dir_.path(), "size=64k,mode=0700");
        if (!mount_->mounted())
            GTEST_SKIP() << "this machine does not let the tests mount a tmpfs";
    }
    std::unique_ptr<SmallFileSystem> mount_;
};

TEST_F(LimitedFileSystem, AReadOnlyDirectoryIsReportedAndNothingIsWritten) {
    // No table yet: it cannot be created.
    ASSERT_TRUE(mount_->MakeReadOnly());
    EXPECT_TRUE(AnswersWith(guestbook::SignBook(dir_.path(), Ann), "error-cant-create-new-file"));
    EXPECT_TRUE(
        AnswersWith(guestbook::PostMenu(dir_.path(), "LIST"), "error-cant-create-new-file"));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(LimitedFileSystem, AReadOnlyTableIsReportedAndLeftAlone) {
    guestbook::InstallTable(dir_.path(), GuestbookOfSix());
    ASSERT_TRUE(mount_->MakeReadOnly());
    // Every command opens the table for reading and writing; refused that,
    // the store tries to create it, and reports that it cannot.
    EXPECT_TRUE(AnswersWith(guestbook::SignBook(dir_.path(), Ann), "error-cant-create-new-file"));
    EXPECT_TRUE(
        AnswersWith(guestbook::PostMenu(dir_.path(), "LIST"), "error-cant-create-new-file"));
    EXPECT_TRUE(ReadFileBytes(TableBytes()) == GuestbookOfSix());
    EXPECT_FALSE(std::filesystem::exists(Log()));
}

// Six entries fill the table's first 4 KiB block to a few bytes short of
// its end, so a seventh has room for its first values only.
TEST_F(LimitedFileSystem, AFullDiskStopsTheAppendAndCostsNoCountedEntry) {
    guestbook::InstallTable(dir_.path(), GuestbookOfSix());
    WriteFileBytes(Log(), "");
    FillUp(dir_.path() / "filler");

    const std::string before = ReadFileBytes(TableBytes());
    CgiResult signing = guestbook::SignBook(dir_.path(), Ann);
    EXPECT_EQ(signing.exitCode, 0);
    EXPECT_TRUE(guestbook::IsOneCompletePage(signing.output));
    const std::string status = guestbook::StatusLineOf(signing.output);
    EXPECT_TRUE(status == "File Record Write Error" ||
                status == "File Cache Flush Error Has Occured")
        << status;
    const std::string after = ReadFileBytes(TableBytes());
    EXPECT_EQ(after.substr(0, expected::RecordOffset(7)),
              before.substr(0, expected::RecordOffset(7)));
    const guestbook::TableContents contents = guestbook::ReadThroughStore(dir_.path());
    EXPECT_TRUE(contents.opened);
    EXPECT_EQ(contents.count, 6u);
    EXPECT_TRUE(contents.failure.empty()) << contents.failure;
    // Reading still works on a full disk.
    EXPECT_EQ(guestbook::StatusLineOf(guestbook::PostMenu(dir_.path(), "LIST").output), "Ready");

    // With room again, the next signing writes over what the failed one left.
    std::filesystem::remove(dir_.path() / "filler");
    EXPECT_TRUE(AnswersWith(guestbook::SignBook(dir_.path(), Ann), "read-ann-7-of-7"));
    EXPECT_EQ(ReadFileBytes(TableBytes()).size(), expected::RecordOffset(8) + 2);
    EXPECT_TRUE(guestbook::ParseErrorLog(ReadFileBytes(Log())).whole);
}

// Five entries leave room in the table's first 4 KiB block for a sixth, so
// on a full disk a held signing's append succeeds and only the held list,
// which needs a block of its own, cannot be written. The new entry must
// then be out of reach: marked deleted without a password, so that its
// visitor cannot reinstate it and publish what nobody approved.
TEST_F(LimitedFileSystem, AHeldSigningWhoseHeldListCannotBeWrittenLeavesTheEntryHidden) {
    guestbook::InstallTable(dir_.path(), guestbook::BuildTable(guestbook::NumberedGuests(5)));
    FillUp(dir_.path() / "filler");

    const ServerVariables holding{{"MARROWBY_HOLD_NEW", "1"}};
    const CgiResult signing =
        guestbook::SendFunction(dir_.path(), "POST", "NEW", guestbook::EntryFields(Ann), holding);
    EXPECT_TRUE(AnswersWith(signing, "error-file-record-write-error"));
    const guestbook::TableContents contents = guestbook::ReadThroughStore(dir_.path());
    ASSERT_EQ(contents.count, 6u) << contents.failure;
    EXPECT_EQ(contents.records[5].flag, '*');
    EXPECT_EQ(contents.records[5].values[PasswordField], "");

    // Its visitor's password reinstates nothing, before or after there is
    // room again.
    const FormFields undelete{{"PAGE", "6"}, {"PASSWORD", Ann.password}};
    EXPECT_EQ(guestbook::StatusLineOf(
                  guestbook::SendFunction(dir_.path(), "POST", "DELETE", undelete, holding).output),
              "Password Invalid");
    std::filesystem::remove(dir_.path() / "filler");
    EXPECT_EQ(guestbook::StatusLineOf(
                  guestbook::SendFunction(dir_.path(), "POST", "DELETE", undelete, holding).output),
              "Password Invalid");
    EXPECT_EQ(guestbook::ReadThroughStore(dir_.path()).records[5].flag, '*');
}

}  // namespace
