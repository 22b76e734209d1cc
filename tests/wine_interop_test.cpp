// The Linux build and the Windows build (run under Wine) on one table: the
// same file format both ways, and each build's runs respecting the other's
// locks. Wine takes a classic POSIX record lock (held by wineserver) for
// every LockFileEx, and the Linux build takes open file description locks;
// Linux makes the two kinds conflict, which is what these tests hold.
//
// Runs only when the suite is pointed at the Windows build
// (MARROWBY_WINDOWS_PROGRAMS, tests/wine.cmake); skipped otherwise.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sample_entries.h"
#include "tests/support/table_checks.h"

namespace {

using guestbook::Entry;

std::filesystem::path Linux() {
    return LinuxMarrowbyProgram();
}
std::filesystem::path Windows() {
    return MarrowbyProgram();
}

CgiResult Sign(const std::filesystem::path& program, const std::filesystem::path& dir,
               const Entry& entry) {
    return guestbook::PostFunctionTo(program, dir, "NEW", guestbook::EntryFields(entry));
}

CgiResult Read(const std::filesystem::path& program, const std::filesystem::path& dir,
               std::uint32_t record) {
    return guestbook::PostFunctionTo(program, dir, "READGOTO",
                                     {{"RECORD", std::to_string(record)}});
}

// marrowby-hold-range.exe of the Windows build (tests/wine/hold_range.cpp)
// under Wine, holding an exclusive LockFileEx lock on a range of a file as a
// Windows run does while it writes, until the object goes.
class WindowsLockHolder {
  public:
    WindowsLockHolder(const std::filesystem::path& file, std::uint32_t offset,
                      std::uint32_t length) {
        const std::string loader = std::filesystem::exists("/usr/lib/wine/wine64")
                                       ? "/usr/lib/wine/wine64"
                                       : "/usr/bin/wine";
        const std::string helper =
            (std::filesystem::path(std::getenv("MARROWBY_WINDOWS_PROGRAMS")) /
             "marrowby-hold-range.exe")
                .string();
        std::vector<std::string> words{loader, helper, PathAsProgramSees(file),
                                       std::to_string(offset), std::to_string(length)};
        std::vector<std::string> environment{"WINEDEBUG=-all"};
        for (const char* name : {"WINEPREFIX", "HOME", "PATH"}) {
            if (const char* value = std::getenv(name); value != nullptr)
                environment.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        child_ = ::fork();
        if (child_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        toChild_ = input[1];
        std::string said;
        char c = 0;
        while (said.find('\n') == std::string::npos && ::read(output[0], &c, 1) == 1) said += c;
        ::close(output[0]);
        // The helper's standard output is in text mode: "held" and CR LF.
        held_ = said.starts_with("held");
    }
    ~WindowsLockHolder() {
        if (toChild_ >= 0)
            ::close(toChild_);
        int status = 0;
        if (child_ > 0)
            ::waitpid(child_, &status, 0);
    }
    WindowsLockHolder(const WindowsLockHolder&) = delete;
    WindowsLockHolder& operator=(const WindowsLockHolder&) = delete;
    bool held() const { return held_; }

  private:
    pid_t child_ = -1;
    int toChild_ = -1;
    bool held_ = false;
};

class WineInterop : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!UnderWine())
            GTEST_SKIP() << "not pointed at the Windows build";
    }
};

const Entry& Ann = sample::Ann;
const Entry& Bob = sample::Bob;
const Entry& Cy = sample::Markup;

// Each build reads and signs what the other wrote, and the two tables,
// one written by each build alone, are the same bytes.
TEST_F(WineInterop, ATableSignedByEitherBuildIsReadAndSignedByTheOther) {
    ScratchDirectory mixed;
    EXPECT_PAGE(Sign(Windows(), mixed.path(), Ann).output, "read-ann-1-of-1");
    EXPECT_PAGE(Read(Linux(), mixed.path(), 1).output, "read-ann-1-of-1");
    EXPECT_PAGE(Sign(Linux(), mixed.path(), Bob).output, "read-bob-2-of-2");
    EXPECT_PAGE(Read(Windows(), mixed.path(), 2).output, "read-bob-2-of-2");
    EXPECT_PAGE(Sign(Windows(), mixed.path(), Cy).output, "read-cy-3-of-3");
    EXPECT_PAGE(Read(Linux(), mixed.path(), 3).output, "read-cy-3-of-3");

    for (const auto& program : {Linux(), Windows()}) {
        SCOPED_TRACE(program.string());
        ScratchDirectory alone;
        for (const Entry& entry : {Ann, Bob, Cy})
            ASSERT_EQ(Sign(program, alone.path(), entry).exitCode, 0);
        EXPECT_EQ(ReadFileBytes(guestbook::TablePath(alone.path())),
                  ReadFileBytes(guestbook::TablePath(mixed.path())));
    }
    const guestbook::TableContents theirs =
        guestbook::ReadThroughDbfread(guestbook::TablePath(mixed.path()));
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    EXPECT_EQ(theirs.count, 3u);
}

// A Linux process holding the header lock, as a Linux run appending does:
// a signing under Wine gives up with the lock error once its allowance is
// spent, and stores nothing. Once the lock is gone it signs.
TEST_F(WineInterop, ALinuxHeaderLockFailsAWineSigningThatStoresNothing) {
    ScratchDirectory dir;
    ASSERT_EQ(Sign(Linux(), dir.path(), Ann).exitCode, 0);
    const std::string before = ReadFileBytes(guestbook::TablePath(dir.path()));
    {
        HeldLock header(guestbook::TablePath(dir.path()), 0, 32);
        ASSERT_TRUE(header.held());
        EXPECT_PAGE(Sign(Windows(), dir.path(), Bob).output, "error-file-record-lock-error");
        // Readers take no lock and pass.
        EXPECT_PAGE(Read(Windows(), dir.path(), 1).output, "read-ann-1-of-1");
    }
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), before);
    EXPECT_PAGE(Sign(Windows(), dir.path(), Bob).output, "read-bob-2-of-2");
}

// And the other way: a Windows process holding the header lock (Wine takes
// it as a classic POSIX lock, in wineserver) makes a Linux signing give up
// with the lock error, storing nothing, while a Linux reader passes.
TEST_F(WineInterop, AWineHeaderLockFailsALinuxSigningThatStoresNothing) {
    ScratchDirectory dir;
    ASSERT_EQ(Sign(Windows(), dir.path(), Ann).exitCode, 0);
    const std::string before = ReadFileBytes(guestbook::TablePath(dir.path()));
    {
        WindowsLockHolder header(guestbook::TablePath(dir.path()), 0, 32);
        ASSERT_TRUE(header.held());
        EXPECT_PAGE(Sign(Linux(), dir.path(), Bob).output, "error-file-record-lock-error");
        EXPECT_PAGE(Read(Linux(), dir.path(), 1).output, "read-ann-1-of-1");
    }
    EXPECT_EQ(ReadFileBytes(guestbook::TablePath(dir.path())), before);
    EXPECT_PAGE(Sign(Linux(), dir.path(), Bob).output, "read-bob-2-of-2");
}

// Linux and Wine signers at once on one table: every signer told "Ready"
// finds its entry stored, once, whole, under the page number it was shown.
TEST_F(WineInterop, LinuxAndWineSignersAtOnceLoseNoEntry) {
    ScratchDirectory dir;
    constexpr int Signings = 8;
    std::mutex mutex;
    std::vector<std::string> faults;
    std::map<std::uint32_t, Entry> shown;
    auto signer = [&](const std::filesystem::path& program, const std::string& who) {
        for (int i = 0; i < Signings; ++i) {
            const std::string tag = who + "-" + std::to_string(i);
            const Entry entry = sample::TaggedEntry("Signer " + tag, tag, "p" + tag);
            const CgiResult run = Sign(program, dir.path(), entry);
            const std::size_t at = run.output.find("<B>Page #</B> ");
            std::lock_guard<std::mutex> hold(mutex);
            if (run.exitCode != 0 || at == std::string::npos) {
                faults.push_back(tag + " was not told Ready");
                continue;
            }
            const auto page = static_cast<std::uint32_t>(std::stoul(run.output.substr(at + 14)));
            if (!shown.emplace(page, entry).second)
                faults.push_back(tag + " was shown a page number given out twice");
        }
    };
    std::vector<std::thread> workers;
    for (const char* s : {"1", "2", "3"}) {
        workers.emplace_back(signer, Linux(), std::string("L") + s);
        workers.emplace_back(signer, Windows(), std::string("W") + s);
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(faults, std::vector<std::string>{});

    const guestbook::TableContents stored = guestbook::ReadThroughStore(dir.path());
    ASSERT_TRUE(stored.opened) << stored.failure;
    EXPECT_EQ(stored.records.size(), shown.size());
    for (const auto& [page, entry] : shown) {
        ASSERT_LE(page, stored.records.size());
        const guestbook::TableRecord expectedRecord =
            guestbook::StoredRecord(' ', expected::FakeDate, expected::FakeClock, entry);
        EXPECT_EQ(stored.records[page - 1].flag, ' ') << "page " << page;
        EXPECT_EQ(stored.records[page - 1].values, expectedRecord.values) << "page " << page;
    }
}

}  // namespace
