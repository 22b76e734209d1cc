// marrowby-admin TABLE backup PATH: a copy taken while visitors sign and
// edit, through the real programs. The copy passes check, holds every
// entry the table counted when it began, and every entry in it is whole;
// PATH is always a new file of the account that runs the tool, mode 0600.
// Where entries are held for approval, the held list is copied beside PATH
// (its extension replaced by .HLD) and names every held entry the copy
// holds, so that a restored book keeps them held.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_locks.h"
#include "tests/support/admin_process.h"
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

// Reads the record count from header bytes 4 to 7, lowest byte first. The loop starts at byte 7
// and shifts left by 8 each time, so B8 0B 00 00 gives 0x0BB8, which is 3000. Without the cast, a
// byte of 0x80 or more could be sign-extended over the bits already gathered.
std::uint32_t CountOf(const std::string& table) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<unsigned char>(table[4 + i]);
    return count;
}

// A book of count entries, the first Ann's: signed by the program, then
// the second record repeated, with the count and end mark to match.
std::string LargeTable(std::uint32_t count) {
    std::string table = guestbook::BuildTable({sample::Ann, sample::Bob});
    const std::string record = expected::RecordAt(table, 2);
    // Cuts the table just before record 2, which drops Bob's record and the end mark with it. The
    // loop can then append records 2 to count, and the end mark goes behind the last of them: for
    // 3000, Ann's record and 2999 copies of Bob's.
    table.resize(expected::RecordOffset(2));
    for (std::uint32_t n = 2; n <= count; ++n) table += record;
    table += "\x0D\x1A";
    // The lowest byte goes to offset 4, the order CountOf reads. Left alone, the header would
    // still count the two entries BuildTable signed.
    for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    return table;
}

// A scratch directory and the backup command run on the table in it. It makes no table of its own:
// each test signs or installs one first.
struct Book {
    ScratchDirectory dir;
    std::string table() const { return guestbook::TablePath(dir.path()).string(); }
    AdminResult Backup(const std::filesystem::path& path) const {
        return RunAdmin({table(), "backup", path.string()});
    }
};

// The hold setting goes with this one request and not with the book, so a plain signing in the
// same directory is not held by it.
CgiResult SignHeld(const std::filesystem::path& dir, const Entry& entry) {
    return guestbook::SendFunction(dir, "POST", "NEW", guestbook::EntryFields(entry),
                                   {{"MARROWBY_HOLD_NEW", "1"}});
}

// page is the entry's number as text. The result is handed back unjudged: one caller compares the
// page shown, the other looks only at the table afterwards.
CgiResult Delete(const std::filesystem::path& dir, const std::string& page,
                 const std::string& password) {
    return guestbook::PostFunction(dir, "DELETE", {{"PAGE", page}, {"PASSWORD", password}});
}

std::filesystem::path HeldListOf(const std::filesystem::path& dir) {
    return dir / "marrowby.HLD";
}

// The tests count on Carl being the third entry, behind the two of TwoEntryBook: his line in the
// held list is then 0000000003, and Delete asks for page 3 with this password.
const Entry Carl = sample::With(
    sample::Plain,
    {{&Entry::name, "Carl"}, {&Entry::comment, "Buy cheap watches"}, {&Entry::password, "carlpw"}});

// Edits record 1 whatever the entry says, since RECORD is fixed. That record is Ann's, and the
// versions sent here carry her password.
CgiResult Modify(const std::filesystem::path& dir, const Entry& entry) {
    guestbook::FormFields fields{{"RECORD", "1"}};
    for (const auto& field : guestbook::EntryFields(entry)) fields.push_back(field);
    return guestbook::PostFunction(dir, "MODIFY", fields);
}

// Eight visitors sign over and over and a ninth edits entry 1 back and
// forth between two versions while backups are taken one after another.
TEST(AdminBackup, ACopyTakenWhileEightProcessesSignIsWholeAndSound) {
    Book book;
    // 3000 records of 581 bytes are about 1.7 MB, which gives signings and edits room to fall
    // inside a copy.
    constexpr std::uint32_t Initial = 3000;
    guestbook::InstallTable(book.dir.path(), LargeTable(Initial));
    const std::string initial = ReadFileBytes(book.table());
    const Entry versions[] = {sample::TaggedEntry("Editor A", "a", sample::Ann.password),
                              sample::TaggedEntry("Editor B", "b", sample::Ann.password)};

    std::atomic<bool> stop{false};
    // Counts the signings that have returned, whatever their status, and no edits; failures counts
    // both kinds of visitor.
    std::atomic<int> signings{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> visitors;
    for (int i = 0; i < 8; ++i) {
        // i is captured by value, because the loop variable changes and is gone while the thread
        // still runs. The rest is captured by reference and has to outlive the join below.
        visitors.emplace_back([&, i] {
            for (int j = 0; !stop; ++j) {
                // Visitor 3's fifth signing is tagged 3x4, so no two signings share a tag and a
                // record made of two halves cannot pass for either.
                const std::string tag = std::to_string(i) + "x" + std::to_string(j);
                const CgiResult run = guestbook::SignBook(
                    book.dir.path(), sample::TaggedEntry("Signer " + tag, tag, "pw"));
                ++signings;
                if (guestbook::StatusLineOf(run.output) != "Ready") {
                    ++failures;
                    ADD_FAILURE() << "signing: " << guestbook::StatusLineOf(run.output);
                }
            }
        });
    }
    visitors.emplace_back([&] {
        for (int j = 0; !stop; ++j) {
            const CgiResult run = Modify(book.dir.path(), versions[j % 2]);
            if (guestbook::StatusLineOf(run.output) != "Ready") {
                ++failures;
                ADD_FAILURE() << "edit: " << guestbook::StatusLineOf(run.output);
            }
        }
    });
    while (signings < 16) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // countedBefore is read before the tool starts and so is a lower bound: signings that end
    // during the copy may be in it or not, but those already counted must be.
    struct Taken {
        std::filesystem::path path;
        std::uint32_t countedBefore;
    };
    std::vector<Taken> taken;
    std::chrono::steady_clock::duration longest{};
    for (int k = 0; k < 12; ++k) {
        const Taken copy{book.dir.path() / ("backup-" + std::to_string(k) + ".DBF"),
                         CountOf(ReadFileBytes(book.table()))};
        const auto start = std::chrono::steady_clock::now();
        const AdminResult run = book.Backup(copy.path);
        // Only printed below. No limit is asserted, since the time depends on the machine and its
        // load.
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        // EXPECT and not ASSERT while the visitors run: ASSERT returns from the test at once, and
        // destroying threads that are still joinable ends the whole process.
        EXPECT_EQ(run.exitCode, 0) << run.error;
        EXPECT_EQ(run.error, "");
        taken.push_back(copy);
    }
    // Visitors look at stop between requests, so the request under way is finished first and none
    // is cut off in the middle of a write.
    stop = true;
    for (std::thread& visitor : visitors) visitor.join();
    EXPECT_EQ(failures, 0);
    std::printf("%d signings, %d failures; the longest of %zu backups took %lld ms\n",
                signings.load(), failures.load(), taken.size(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(longest).count()));

    // Read only after the join, when no signing or edit is under way. The copies were taken
    // earlier, so every entry they hold should be here too.
    const std::string final = ReadFileBytes(book.table());
    // Entry 1 may be caught in three states: as installed, if no edit had got through yet, or as
    // either of the editor's versions. Any other bytes, such as one version's name beside the
    // other's comment, mean a torn copy.
    const std::string firstVersions[] = {
        expected::RecordAt(initial, 1),
        expected::RecordBytes(' ', expected::FakeDate, expected::FakeClock, versions[0]),
        expected::RecordBytes(' ', expected::FakeDate, expected::FakeClock, versions[1])};
    for (const Taken& copy : taken) {
        const AdminResult check = RunAdmin({copy.path.string(), "check"});
        EXPECT_EQ(check.exitCode, 0) << copy.path << check.output;
        const std::string bytes = ReadFileBytes(copy.path);
        const std::uint32_t count = CountOf(bytes);
        EXPECT_GE(count, copy.countedBefore) << copy.path;
        // Sixteen signings had returned before the first backup began, so a copy that still counts
        // 3000 would have missed them all.
        EXPECT_GT(count, Initial) << copy.path;
        // RecordOffset(count + 1) is where the records end, and the end mark adds 2. With 3016
        // entries that is 481 + 3016 * 581 + 2 = 1752779 bytes. It is an ASSERT because the
        // comparisons below take their offsets from count.
        ASSERT_EQ(bytes.size(), expected::RecordOffset(count + 1) + 2) << copy.path;
        // The header is compared on both sides of bytes 4 to 7, the count, which has grown since
        // the copy was taken. The field descriptors and all else before record 1 must match.
        EXPECT_EQ(bytes.substr(0, 4), final.substr(0, 4));
        EXPECT_EQ(bytes.substr(8, expected::TableDataStart - 8),
                  final.substr(8, expected::TableDataStart - 8));
        // Signings only append, so every entry but the edited one is the
        // table's own to the byte; the edited one is one version whole.
        EXPECT_EQ(bytes.substr(expected::RecordOffset(2), count * 581 - 581),
                  final.substr(expected::RecordOffset(2), count * 581 - 581))
            << copy.path;
        const std::string first = expected::RecordAt(bytes, 1);
        EXPECT_TRUE(first == firstVersions[0] || first == firstVersions[1] ||
                    first == firstVersions[2])
            << copy.path << ": " << first;
    }
}

// PATH is a new file: nothing at it is written over or followed.
TEST(AdminBackup, PathMustBeNew) {
    Book book;
    guestbook::SignBook(book.dir.path(), sample::Ann);
    const std::filesystem::path elsewhere = book.dir.path() / "target";
    const std::filesystem::path copy = book.dir.path() / "copy.DBF";
    // plant puts something at PATH before the tool runs. Its lambdas capture nothing, so they
    // convert to a plain function pointer; only the two link cases use target.
    struct Case {
        const char* what;
        void (*plant)(const std::filesystem::path& path, const std::filesystem::path& target);
        const char* message;
    };
    const Case cases[] = {
        {"a file", [](const auto& path, const auto&) { WriteFileBytes(path, "keep"); },
         "\" already exists; nothing is written over it"},
        {"a link to a file",
         [](const auto& path, const auto& target) {
             // The target is written first, so that the link resolves. A tool that wrote through
             // it would replace "keep", which is read back at the end of the loop.
             WriteFileBytes(target, "keep");
             std::filesystem::create_symlink(target, path);
         },
         "\" already exists; nothing is written over it"},
        {"a dangling link",
         [](const auto& path, const auto& target) {
             // The target is left missing. Creating a file through the link would make it, and the
             // check that elsewhere is as it was would fail.
             std::filesystem::create_symlink(target, path);
         },
         "\" already exists; nothing is written over it"},
        {"a directory",
         [](const auto& path, const auto&) { std::filesystem::create_directory(path); },
         "\" already exists; nothing is written over it"},
    };
    for (const Case& c : cases) {
        // remove_all takes files, directories and links alike, does not follow a link, and does
        // not mind a missing path, so each case starts with both places empty.
        std::filesystem::remove_all(copy);
        std::filesystem::remove_all(elsewhere);
        c.plant(copy, elsewhere);
        // Taken after planting and before the run. It is true only for the link to a file; in the
        // other cases nothing may appear at elsewhere.
        const bool targetThere = std::filesystem::exists(elsewhere);
        const AdminResult run = book.Backup(copy);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.error, "marrowby-admin: \"" + copy.string() + c.message + "\n") << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_EQ(std::filesystem::exists(elsewhere), targetThere) << c.what;
        if (targetThere) {
            EXPECT_EQ(ReadFileBytes(elsewhere), "keep") << c.what;
        }
    }
    // Here nothing stands at PATH but its directory is missing, so the message has to carry the
    // system's own reason instead of the one about an existing file.
    const AdminResult nowhere = book.Backup(book.dir.path() / "missing" / "copy.DBF");
    EXPECT_EQ(nowhere.exitCode, 1);
    EXPECT_NE(nowhere.error.find("cannot be created: No such file or directory"), std::string::npos)
        << nowhere.error;
}

// The copy is its runner's, readable by nobody else whatever the umask.
TEST(AdminBackup, TheCopyIsItsRunnersAloneAndTheTablesTwin) {
    Book book;
    guestbook::SignBook(book.dir.path(), sample::Ann);
    guestbook::SignBook(book.dir.path(), sample::Bob);
    // The second backup runs as another account, which must be able to enter the directory and
    // read the table. chmod sets these modes exactly, whatever the umask.
    ASSERT_EQ(::chmod(book.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(book.table().c_str(), 0644), 0);
    const std::filesystem::path out = book.dir.path() / "out";
    std::filesystem::create_directory(out);
    // Both accounts create their copy in this directory, so it is open to all for writing.
    ASSERT_EQ(::chmod(out.c_str(), 0777), 0);

    // With a umask of 0 the system takes no bits away, so the 0600 found below is the tool's own
    // doing. A umask of 077 would turn a request for 0666 into 0600 and hide the difference. The
    // old value is put back before anything is checked.
    const mode_t umask = ::umask(0);
    const AdminResult mine = book.Backup(out / "root.DBF");
    const AdminResult nobodys =
        RunAdmin({book.table(), "backup", (out / "nobody.DBF").string()}, NobodyAccount());
    ::umask(umask);
    EXPECT_EQ(mine.exitCode, 0) << mine.error;
    EXPECT_EQ(mine.output, "copied 2 entries to \"" + (out / "root.DBF").string() + "\"\n");
    EXPECT_EQ(nobodys.exitCode, 0) << nobodys.error;
    // The first copy is expected to belong to uid 0, so the test has to run as root, which
    // switching to the other account needs as well.
    for (const auto& [name, uid] :
         {std::pair<const char*, uid_t>{"root.DBF", 0},
          std::pair<const char*, uid_t>{"nobody.DBF", NobodyAccount().uid}}) {
        // lstat looks at the name itself, so a link left there would not be judged by the file it
        // leads to.
        struct stat status {};
        ASSERT_EQ(::lstat((out / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_uid, uid) << name;
        // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so none of them
        // may be set either.
        EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(ReadFileBytes(out / name), ReadFileBytes(book.table())) << name;
    }
}

// A directory the account may not write in: the message names it, whose
// it is and its mode, and no copy is made anywhere.
TEST(AdminBackup, ADirectoryClosedToTheAccountIsNamedWithItsOwnerAndMode) {
    Book book;
    guestbook::SignBook(book.dir.path(), sample::Ann);
    // The account can reach and read the table, which leaves the output directory as the only
    // obstacle.
    ASSERT_EQ(::chmod(book.dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(book.table().c_str(), 0644), 0);
    const std::filesystem::path out = book.dir.path() / "out";
    std::filesystem::create_directory(out);
    // Mode 0755 lets the account enter and list the directory but not write in it; the expected
    // message quotes this mode and the owner.
    ASSERT_EQ(::chmod(out.c_str(), 0755), 0);
    const std::string copy = (out / "copy.DBF").string();
    const AdminResult run = RunAdmin({book.table(), "backup", copy}, NobodyAccount());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.error, "marrowby-admin: \"" + copy +
                             "\" cannot be created by nobody: the directory \"" + out.string() +
                             "\" is closed to nobody for writing (it is root's, mode 0755). Give "
                             "a path in a directory nobody may write, or run the tool as an "
                             "account that may write in \"" +
                             out.string() + "\" (root may)\n");
    EXPECT_TRUE(std::filesystem::is_empty(out));
}

// Another run's lock on the header or on an entry is waited for within the
// store's bound; held past it, no copy is left behind.
TEST(AdminBackup, WaitsForWritersLocksWithinTheBound) {
    Book book;
    guestbook::SignBook(book.dir.path(), sample::Ann);
    guestbook::SignBook(book.dir.path(), sample::Bob);
    // First byte 0, in the header, then the first byte of Bob's record. One locked byte is enough,
    // because a lock on a range conflicts with another run's lock on any byte of it.
    for (const std::uint64_t locked :
         {std::uint64_t{0}, std::uint64_t{expected::RecordOffset(2)}}) {
        const std::filesystem::path path =
            book.dir.path() / ("waited-" + std::to_string(locked) + ".DBF");
        HeldLock lock(book.table(), locked, 1);
        ASSERT_TRUE(lock.held());
        AdminResult run;
        // run is written in the thread and read only after the join, which puts the two in order
        // without a lock.
        std::thread backup([&] { run = book.Backup(path); });
        // 300 ms lies well inside the 3 seconds the tool is ready to wait, so the release comes in
        // time for the backup to go on and succeed.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        lock.Release();
        backup.join();
        EXPECT_EQ(run.exitCode, 0) << locked << run.error;
        EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(book.table())) << locked;
    }
    const std::filesystem::path path = book.dir.path() / "never.DBF";
    // Not released before the backup returns, so this time the wait has to run out.
    HeldLock lock(book.table(), expected::RecordOffset(2), 1);
    ASSERT_TRUE(lock.held());
    const auto start = std::chrono::steady_clock::now();
    const AdminResult run = book.Backup(path);
    // Shows that the tool waited the full StoreLockWait and did not give up at the first refusal.
    // steady_clock is used because a change of the system's time cannot move it.
    EXPECT_GE(std::chrono::steady_clock::now() - start, StoreLockWait);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.error.find("of the table stayed locked for 3 seconds (another run is writing); "
                             "try again; no copy was made"),
              std::string::npos)
        << run.error;
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A table that counts entries it lacks gets no copy; one with a problem the
// copy carries over gets the copy and says so.
TEST(AdminBackup, AProblemOfTheTableIsSaid) {
    Book book;
    guestbook::SignBook(book.dir.path(), sample::Ann);
    guestbook::SignBook(book.dir.path(), sample::Bob);
    std::string bytes = ReadFileBytes(book.table());
    // Replaces the flag byte of Bob's record, which is a blank or an asterisk otherwise. Count and
    // length still agree, so every record can be copied, and the copy must carry the X over
    // unchanged although the exit code is 1.
    bytes[expected::RecordOffset(2)] = 'X';
    WriteFileBytes(book.table(), bytes);
    const AdminResult odd = book.Backup(book.dir.path() / "odd.DBF");
    EXPECT_EQ(odd.exitCode, 1);
    EXPECT_NE(odd.error.find("odd.DBF\" holds 1 problem the table has; check lists them"),
              std::string::npos)
        << odd.error;
    EXPECT_EQ(ReadFileBytes(book.dir.path() / "odd.DBF"), bytes);

    // Leaves 100 of record 2's 581 bytes while the header still counts 2, so only record 1 is
    // whole. A copy would count an entry it does not hold, and none may be made.
    bytes.resize(expected::RecordOffset(2) + 100);
    WriteFileBytes(book.table(), bytes);
    const AdminResult cut = book.Backup(book.dir.path() / "cut.DBF");
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_NE(cut.error.find("the table counts 2 records but holds 1 whole; check and repair see "
                             "to it; no copy was made"),
              std::string::npos)
        << cut.error;
    EXPECT_FALSE(std::filesystem::exists(book.dir.path() / "cut.DBF"));
}

// Ann and Bob live, Carl's entry held: the backup copies the table and the
// held list; put back under the table's names, Carl's entry is still held,
// while the table put back alone lets Carl reinstate it.
TEST(AdminBackup, AHeldEntryStaysHeldThroughABackupAndItsRestore) {
    sample::TwoEntryBook book;
    ASSERT_EQ(guestbook::StatusLineOf(SignHeld(book.dir.path(), Carl).output),
              "Entry Awaits Approval");
    const std::filesystem::path copy = book.dir.path() / "marrowby-2026-07-04.DBF";
    const std::filesystem::path listCopy = book.dir.path() / "marrowby-2026-07-04.HLD";
    // Cleared for the run, so that the mode of the list's copy is not owed to the umask.
    const mode_t umask = ::umask(0);
    const AdminResult run =
        RunAdmin({guestbook::TablePath(book.dir.path()).string(), "backup", copy.string()});
    ::umask(umask);
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(run.output, "copied 3 entries to \"" + copy.string() +
                              "\"\ncopied the held list (1 entry) to \"" + listCopy.string() +
                              "\"\n");
    // The list has one line for each held entry, its record number in ten digits. Only Carl's is
    // held, and he signed third.
    EXPECT_EQ(ReadFileBytes(listCopy), "0000000003\n");
    struct stat status {};
    ASSERT_EQ(::lstat(listCopy.c_str(), &status), 0);
    EXPECT_TRUE(CreatedForOwnerOnly(status.st_mode)) << std::oct << status.st_mode;
    const AdminResult check = RunAdmin({copy.string(), "check"});
    EXPECT_EQ(check.exitCode, 0) << check.output;

    const std::string table = ReadFileBytes(copy);
    ScratchDirectory restored;
    guestbook::InstallTable(restored.path(), table);
    // The list goes back as marrowby.HLD, without the date in the copy's name, because the program
    // looks for it under the table's base name.
    WriteFileBytes(HeldListOf(restored.path()), ReadFileBytes(listCopy));
    // The password is right, so the hold alone stands in the way. The next two checks make sure
    // that the refused request changed neither the table nor the list.
    EXPECT_PAGE(Delete(restored.path(), "3", Carl.password).output, "delete-entry-awaits-approval");
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(restored.path())), table);
    EXPECT_EQ(ReadFileBytes(HeldListOf(restored.path())), "0000000003\n");

    ScratchDirectory tableAlone;
    guestbook::InstallTable(tableAlone.path(), table);
    // The same request on the same table bytes, with the missing list as the only difference. Now
    // the entry's flag byte ends as a blank, which is a live entry, so a table restored without
    // its list loses the hold.
    Delete(tableAlone.path(), "3", Carl.password);
    EXPECT_EQ(expected::RecordAt(ReadFileBytes(guestbook::TablePath(tableAlone.path())), 3)[0],
              ' ');
}

// A signing that holds its entry keeps the held list locked from before the
// entry is appended until the list names it: the backup waits for the list
// and copies the entry and its line together.
TEST(AdminBackup, WaitsForASigningThatHoldsAnEntry) {
    sample::TwoEntryBook book;
    // twin gets one signing more than book. Its files are the finished state of Dan's signing,
    // written by the real program, and are copied over book's while the backup waits.
    sample::TwoEntryBook twin;
    SignHeld(book.dir.path(), Carl);
    SignHeld(twin.dir.path(), Carl);
    SignHeld(twin.dir.path(), sample::With(Carl, {{&Entry::name, "Dan"}}));
    const std::filesystem::path copy = book.dir.path() / "copy.DBF";
    // Stands in for the signing: the list is locked before the backup starts, while the table
    // still holds three entries.
    HeldLock signing(HeldListOf(book.dir.path()), 0, 1);
    ASSERT_TRUE(signing.held());
    AdminResult run;
    std::thread backup([&] {
        run = RunAdmin({guestbook::TablePath(book.dir.path()).string(), "backup", copy.string()});
    });
    // Gives the backup time to reach the locked list. Had it copied the table without waiting, the
    // copy would count 3 entries, not the 4 expected below.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Dan's entry appended and named, as the signing writes them.
    WriteFileBytes(guestbook::TablePath(book.dir.path()),
                   ReadFileBytes(guestbook::TablePath(twin.dir.path())));
    // Both files are in place before the lock is let go. With an earlier release the backup could
    // copy Dan's entry without the line that holds it.
    WriteFileBytes(HeldListOf(book.dir.path()), ReadFileBytes(HeldListOf(twin.dir.path())));
    signing.Release();
    backup.join();
    EXPECT_EQ(run.exitCode, 0) << run.error;
    EXPECT_EQ(CountOf(ReadFileBytes(copy)), 4u);
    // Compared inside EXPECT_TRUE, which keeps two whole tables of raw bytes out of the failure
    // message.
    EXPECT_TRUE(ReadFileBytes(copy) == ReadFileBytes(guestbook::TablePath(twin.dir.path())));
    EXPECT_EQ(ReadFileBytes(book.dir.path() / "copy.HLD"), "0000000003\n0000000004\n");
}

// The list's copy is new as PATH is; when it cannot be made, or the list
// stays locked past the bound, neither copy is left behind.
TEST(AdminBackup, TheHeldListsCopyIsNewOrThereIsNoCopy) {
    sample::TwoEntryBook book;
    SignHeld(book.dir.path(), Carl);
    const std::string table = guestbook::TablePath(book.dir.path()).string();
    // PATH has no extension here, so there is none to replace and the list's copy is expected at
    // the name with .HLD added.
    const std::filesystem::path copy = book.dir.path() / "copy";
    const std::filesystem::path listCopy = book.dir.path() / "copy.HLD";
    const std::filesystem::path elsewhere = book.dir.path() / "elsewhere";
    struct Case {
        const char* what;
        void (*plant)(const std::filesystem::path& path, const std::filesystem::path& target);
    };
    // Each case blocks only the place of the list's copy; PATH itself stays free.
    const Case cases[] = {
        {"a file", [](const auto& path, const auto&) { WriteFileBytes(path, "keep"); }},
        {"a dangling link",
         [](const auto& path, const auto& target) {
             std::filesystem::create_symlink(target, path);
         }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(listCopy);
        c.plant(listCopy, elsewhere);
        const AdminResult run = RunAdmin({table, "backup", copy.string()});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.error, "marrowby-admin: \"" + listCopy.string() +
                                 "\" already exists; nothing is written over it; no copy was "
                                 "made\n")
            << c.what;
        // The table's copy could have been made, since nothing stood at PATH. Left there alone, it
        // would be a book that has lost its hold on Carl's entry.
        EXPECT_FALSE(std::filesystem::exists(copy)) << c.what;
        // Nothing is planted at elsewhere in either case, so a file there would have been made
        // through the dangling link.
        EXPECT_FALSE(std::filesystem::exists(elsewhere)) << c.what;
    }
    // Takes away the link the last case left, so that the lock is the only obstacle in what
    // follows.
    std::filesystem::remove_all(listCopy);

    // Held to the end of the test, so the backup's wait for the list has to run out.
    const HeldLock change(HeldListOf(book.dir.path()), 0, 1);
    ASSERT_TRUE(change.held());
    const AdminResult locked = RunAdmin({table, "backup", copy.string()});
    EXPECT_EQ(locked.exitCode, 1);
    EXPECT_NE(locked.error.find("; no copy was made"), std::string::npos) << locked.error;
    EXPECT_FALSE(std::filesystem::exists(copy));
    EXPECT_FALSE(std::filesystem::exists(listCopy));

    // PATH itself ends in .HLD, so the table's copy and the list's copy would be the same file.
    // The exit code is 2, where the failures above give 1, although the list is still locked: the
    // path is refused on its own account and not for the wait.
    const AdminResult named = RunAdmin({table, "backup", listCopy.string()});
    EXPECT_EQ(named.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(listCopy));
}

}  // namespace
