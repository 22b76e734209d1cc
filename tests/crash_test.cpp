// Runs of the real program killed (SIGKILL) in the middle of signing,
// editing and deleting, many times over: at random moments, and, where
// strace can stop it there, at every single write, flush and lock call the
// run makes. After each kill:
//  - the table opens and every record its header counts reads back;
//  - no byte outside the record being written has changed, and a record the
//    header counts is whole;
//  - a field of a record being rewritten holds either its old or its new
//    value, never a mixture;
//  - no lock of the killed run is left;
//  - the error log holds whole entries only;
//  - the same request, sent again, succeeds, and an append writes over
//    whatever a killed append left past the counted end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "store/table_layout.h"
#include "tests/support/cgi_process.h"
#include "tests/support/expected_record.h"
#include "tests/support/fastcgi_process.h"
#include "tests/support/golden_page.h"
#include "tests/support/guestbook_requests.h"
#include "tests/support/held_lock.h"
#include "tests/support/sanitized_build.h"
#include "tests/support/table_checks.h"

namespace {

using guestbook::Entry;

constexpr int SeedEntries = 5;
constexpr std::uint32_t EditedRecord = 3;
constexpr std::uint32_t DeletedRecord = 2;
constexpr int RandomKillsPerOperation = 120;

// The stored bytes of a record: the flag, then each field at its offset.
constexpr std::array<std::uint32_t, GuestFieldCount + 1> FieldStarts = [] {
    std::array<std::uint32_t, GuestFieldCount + 1> starts{};
    for (std::uint16_t i = 0; i < GuestFieldCount; ++i) starts[i + 1] = StoredFieldOffset(i);
    return starts;
}();
constexpr std::uint32_t RecordLength = GuestRecordLength;

Entry Tagged(const std::string& tag, const std::string& password) {
    std::string comment;
    while (comment.size() < 240) comment += "Words of " + tag + ". ";
    return {.name = "Guest " + tag,
            .address = "Street " + tag,
            .city = "City " + tag,
            .state = "State " + tag,
            .country = "Country " + tag,
            .postal = "P " + tag,
            .phone = "Phone " + tag,
            .email = tag + "@example.org",
            .fax = "Fax " + tag,
            .webPage = "http://example.org/" + tag,
            .comment = comment,
            .password = password};
}

const Entry NewEntry = Tagged("new", "newpw");
const Entry EditedEntry = Tagged("edited", "pw3");

enum class Operation { Append, Modify, Delete };

const char* NameOf(Operation operation) {
    switch (operation) {
        case Operation::Append:
            return "append";
        case Operation::Modify:
            return "modify";
        case Operation::Delete:
            return "delete";
    }
    return "";
}

guestbook::FormFields FormOf(Operation operation) {
    guestbook::FormFields fields{{"FILEBASE", "MARROWBY"}};
    auto add = [&](const guestbook::FormFields& more) {
        fields.insert(fields.end(), more.begin(), more.end());
    };
    switch (operation) {
        case Operation::Append:
            add({{"FUNCTION", "NEW"}});
            add(guestbook::EntryFields(NewEntry));
            break;
        case Operation::Modify:
            add({{"FUNCTION", "MODIFY"}, {"RECORD", std::to_string(EditedRecord)}});
            add(guestbook::EntryFields(EditedEntry));
            break;
        case Operation::Delete:
            add({{"FUNCTION", "DELETE"},
                 {"PAGE", std::to_string(DeletedRecord)},
                 {"PASSWORD", "pw2"}});
            break;
    }
    return fields;
}

std::uint32_t CountOf(const std::string& table) {
    std::uint32_t count = 0;
    for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<std::uint8_t>(table[4 + i]);
    return count;
}

std::string RecordOf(const std::string& table, std::uint32_t n) {
    return table.substr(expected::RecordOffset(n), RecordLength);
}

// The date and time a record was stamped with, as the record holds them: a
// killed run cannot have the clock pinned (below), so they are whatever the
// clock said, and only their shape is known.
bool IsStamp(std::string_view date, std::string_view time) {
    auto digitsAt = [](std::string_view text, std::initializer_list<std::size_t> places) {
        for (std::size_t i : places) {
            if (text[i] < '0' || text[i] > '9')
                return false;
        }
        return true;
    };
    return date.size() == 10 && time.size() == 8 && date[4] == '/' && date[7] == '/' &&
           time[2] == ':' && time[5] == ':' && digitsAt(date, {0, 1, 2, 3, 5, 6, 8, 9}) &&
           digitsAt(time, {0, 1, 3, 4, 6, 7});
}

// The record an append or an edit of entry writes, stamped as the record
// now holds it; empty when it holds no stamp at all.
std::string WrittenRecord(const std::string& now, const Entry& entry) {
    const std::string date = now.substr(1, 10);
    const std::string time = now.substr(11, 8);
    if (!IsStamp(date, time))
        return {};
    return expected::RecordBytes(' ', date, time, entry);
}

// A run started as a web server starts it, left running so that it can be
// killed: the body is already in the pipe, the page goes nowhere.
class StartedRun {
  public:
    StartedRun(const std::vector<std::string>& command, const std::filesystem::path& directory,
               const std::string& body) {
        // No libfaketime here: it keeps a shared-memory object and a
        // semaphore named after the process, which a killed run leaves
        // behind for the next process that gets the same number to trip over.
        std::vector<std::string> environment{
            "REQUEST_METHOD=POST", "CONTENT_TYPE=application/x-www-form-urlencoded",
            "CONTENT_LENGTH=" + std::to_string(body.size()), "TZ=UTC"};
        std::vector<char*> arguments;
        std::vector<std::string> argumentTexts = command;
        for (std::string& text : argumentTexts) arguments.push_back(text.data());
        arguments.push_back(nullptr);
        std::vector<char*> variables;
        for (std::string& text : environment) variables.push_back(text.data());
        variables.push_back(nullptr);
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        // The body fits the pipe, so it is all there before the run starts.
        if (::write(input[1], body.data(), body.size()) != static_cast<ssize_t>(body.size()))
            return;
        ::close(input[1]);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
            if (::chdir(directory.c_str()) != 0)
                ::_exit(126);
            ::execve(arguments[0], arguments.data(), variables.data());
            ::_exit(127);
        }
        ::close(input[0]);
    }

    void Kill() const { ::kill(pid_, SIGKILL); }

    // The raw wait status.
    int Wait() const {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    }

    bool started() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

class KilledRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 1; i <= SeedEntries; ++i) {
            const std::string n = std::to_string(i);
            ASSERT_EQ(guestbook::SignBook(dir_.path(), Tagged("seed" + n, "pw" + n)).exitCode, 0);
        }
        seeded_ = ReadFileBytes(table());
        ASSERT_EQ(CountOf(seeded_), static_cast<std::uint32_t>(SeedEntries));
        // A link named like the program: it is what the run is started as,
        // so the table and the log are found beside it, here.
        std::filesystem::create_symlink(MarrowbyProgram(), program());
    }

    std::filesystem::path table() const { return guestbook::TablePath(dir_.path()); }
    std::filesystem::path program() const { return dir_.path() / "marrowby"; }
    std::string Body(Operation operation) const { return guestbook::FormBody(FormOf(operation)); }

    // What the table may look like after a run of the operation was killed
    // at any moment, given the table before it.
    void ExpectOnlyTheWrittenRecordTouched(Operation operation, const std::string& before) {
        const std::string after = ReadFileBytes(table());
        const std::uint32_t countBefore = CountOf(before);
        ASSERT_GE(after.size(), expected::RecordOffset(countBefore + 1));
        const std::uint32_t countAfter = CountOf(after);
        const guestbook::TableContents contents = guestbook::ReadThroughStore(dir_.path());
        ASSERT_TRUE(contents.opened) << contents.failure;
        EXPECT_TRUE(contents.failure.empty()) << contents.failure;
        EXPECT_EQ(contents.records.size(), countAfter);
        if (operation == Operation::Append) {
            ASSERT_TRUE(countAfter == countBefore || countAfter == countBefore + 1) << countAfter;
            // Only the count and the date of the last change move in the
            // header, and only once the record is whole.
            EXPECT_EQ(after[0], before[0]);
            if (countAfter == countBefore) {
                EXPECT_EQ(after.substr(0, 8), before.substr(0, 8));
            }
            EXPECT_EQ(after.substr(8, expected::RecordOffset(countBefore + 1) - 8),
                      before.substr(8, expected::RecordOffset(countBefore + 1) - 8));
            if (countAfter == countBefore + 1) {
                EXPECT_EQ(RecordOf(after, countAfter),
                          WrittenRecord(RecordOf(after, countAfter), NewEntry));
            }
            return;
        }
        const std::uint32_t n = operation == Operation::Modify ? EditedRecord : DeletedRecord;
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, expected::RecordOffset(n)),
                  before.substr(0, expected::RecordOffset(n)));
        EXPECT_EQ(after.substr(expected::RecordOffset(n + 1)),
                  before.substr(expected::RecordOffset(n + 1)));
        const std::string old = RecordOf(before, n);
        std::string rewritten = old;
        const std::string now = RecordOf(after, n);
        if (operation == Operation::Modify) {
            rewritten = WrittenRecord(now, EditedEntry);
            // Killed before its stamp was written, an edit may still have
            // written other values: hold those against any stamp.
            if (rewritten.empty())
                rewritten = WrittenRecord(old, EditedEntry);
        } else {
            rewritten[0] = old[0] == '*' ? ' ' : '*';
        }
        for (std::size_t i = 0; i < FieldStarts.size(); ++i) {
            const std::uint32_t start = FieldStarts[i];
            const std::uint32_t length =
                (i + 1 < FieldStarts.size() ? FieldStarts[i + 1] : RecordLength) - start;
            const std::string field = now.substr(start, length);
            EXPECT_TRUE(field == old.substr(start, length) ||
                        field == rewritten.substr(start, length))
                << "field " << i << " of record " << n << " is neither old nor new: " << field;
        }
    }

    void ExpectNoLockLeft(Operation operation) {
        const std::uint32_t n = operation == Operation::Append ? CountOf(ReadFileBytes(table())) + 1
                                : operation == Operation::Modify ? EditedRecord
                                                                 : DeletedRecord;
        EXPECT_TRUE(HeldLock(table(), 0, 32).held()) << "the header lock outlived the run";
        EXPECT_TRUE(HeldLock(table(), expected::RecordOffset(n), 1).held())
            << "a record lock outlived the run";
    }

    // Sent again, the request succeeds, and the table ends where it should.
    void ExpectTheRequestToSucceedAgain(Operation operation) {
        const std::uint32_t count = CountOf(ReadFileBytes(table()));
        CgiResult run =
            RunCgi({.program = MarrowbyProgram(),
                    .startedAs = program(),
                    .environment = {{"REQUEST_METHOD", "POST"},
                                    {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                    {"CONTENT_LENGTH", std::to_string(Body(operation).size())}},
                    .body = Body(operation),
                    .workingDirectory = dir_.path(),
                    .fakeTime = expected::FakeTime});
        ASSERT_EQ(run.exitCode, 0);
        const std::string after = ReadFileBytes(table());
        switch (operation) {
            case Operation::Append:
                EXPECT_TRUE(
                    guestbook::IsRecordPageOf(run.output, NewEntry.name, count + 1, count + 1))
                    << run.output;
                // Whatever a killed append left past the counted end is gone.
                EXPECT_EQ(after.size(), expected::RecordOffset(count + 2) + 2);
                EXPECT_EQ(after.substr(after.size() - 2), "\r\x1a");
                break;
            case Operation::Modify:
                EXPECT_TRUE(
                    guestbook::IsRecordPageOf(run.output, EditedEntry.name, EditedRecord, count))
                    << run.output;
                EXPECT_EQ(RecordOf(after, EditedRecord),
                          expected::RecordBytes(' ', expected::FakeDate, expected::FakeClock,
                                                EditedEntry));
                break;
            case Operation::Delete:
                EXPECT_TRUE(guestbook::StatusLineOf(run.output).starts_with("Page Record Marked "))
                    << run.output;
                break;
        }
    }

    void ExpectWholeErrorLog() {
        const guestbook::ErrorLog log =
            guestbook::ParseErrorLog(ReadFileBytes(guestbook::ErrorLogPath(dir_.path())));
        EXPECT_TRUE(log.whole);
    }

    // Every check on the table one killed run left behind.
    void ExpectRecovered(Operation operation, const std::string& before) {
        ExpectOnlyTheWrittenRecordTouched(operation, before);
        ExpectNoLockLeft(operation);
        ExpectWholeErrorLog();
        ExpectTheRequestToSucceedAgain(operation);
    }

    ScratchDirectory dir_;
    std::string seeded_;
};

// How long a whole run of the operation takes here, so the kills can be
// spread over all of it.
std::chrono::nanoseconds TypicalRunTime(const std::filesystem::path& program,
                                        const std::filesystem::path& directory,
                                        const std::string& body, const std::filesystem::path& table,
                                        const std::string& seeded) {
    std::chrono::nanoseconds total{0};
    constexpr int runs = 10;
    for (int i = 0; i < runs; ++i) {
        WriteFileBytes(table, seeded);
        const auto start = std::chrono::steady_clock::now();
        StartedRun run({program.string()}, directory, body);
        run.Wait();
        total += std::chrono::steady_clock::now() - start;
    }
    return total / runs;
}

TEST_F(KilledRuns, AtRandomMomentsNothingButTheWrittenRecordIsTouched) {
    std::mt19937 random(20260704);
    for (Operation operation : {Operation::Append, Operation::Modify, Operation::Delete}) {
        SCOPED_TRACE(NameOf(operation));
        const std::string body = Body(operation);
        const auto typical = TypicalRunTime(program(), dir_.path(), body, table(), seeded_);
        std::uniform_int_distribution<long long> delay(0, typical.count() * 3 / 2);
        int killedMidway = 0;
        // Killed appends are left to pile up their records past the counted
        // end; each is written over by the next successful one.
        WriteFileBytes(table(), seeded_);
        for (int kill = 0; kill < RandomKillsPerOperation; ++kill) {
            if (operation != Operation::Append)
                WriteFileBytes(table(), seeded_);
            const std::string before = ReadFileBytes(table());
            StartedRun run({program().string()}, dir_.path(), body);
            ASSERT_TRUE(run.started());
            std::this_thread::sleep_for(std::chrono::nanoseconds(delay(random)));
            run.Kill();
            const int status = run.Wait();
            if (WIFSIGNALED(status) && ReadFileBytes(table()) != before)
                ++killedMidway;
            ExpectOnlyTheWrittenRecordTouched(operation, before);
            ExpectNoLockLeft(operation);
            ExpectWholeErrorLog();
            if (kill % 10 == 9)
                ExpectTheRequestToSucceedAgain(operation);
            if (HasFailure())
                return;
        }
        RecordProperty(std::string("killed_midway_") + NameOf(operation), killedMidway);
    }
    const guestbook::TableContents theirs = guestbook::ReadThroughDbfread(table());
    ASSERT_TRUE(theirs.opened) << theirs.failure;
    EXPECT_EQ(theirs.records, guestbook::ReadThroughStore(dir_.path()).records);
}

// strace stops the run at the chosen call before the call is made, so each
// step of a write is the last one done exactly once.
bool StraceCanStopRuns() {
    if (::access("/usr/bin/strace", X_OK) != 0)
        return false;
    StartedRun probe({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}, "/", "");
    const int status = probe.Wait();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(KilledRuns, AtEveryWriteFlushAndLockCallNothingButTheWrittenRecordIsTouched) {
    if (SanitizedBuild())
        GTEST_SKIP() << "runs in the plain build: tracing a sanitized program is too slow";
    if (!StraceCanStopRuns())
        GTEST_SKIP() << "strace is missing or may not trace here";
    int stops = 0;
    for (Operation operation : {Operation::Append, Operation::Modify, Operation::Delete}) {
        for (const char* call : {"write", "fdatasync", "fcntl"}) {
            // Each run is stopped one call later than the last, until a run
            // gets through: then every step has been the last one once.
            for (int when = 1; when < 200; ++when) {
                SCOPED_TRACE(std::string(NameOf(operation)) + " stopped at " + call + " " +
                             std::to_string(when));
                WriteFileBytes(table(), seeded_);
                StartedRun run(
                    {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                     std::string("trace=") + call, "-e",
                     std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(when),
                     program().string()},
                    dir_.path(), Body(operation));
                const int status = run.Wait();
                // strace passes the run's own end on: killed, or exit 0 when
                // it finished before the chosen call.
                const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                // Every operation makes each of these calls at least once.
                ASSERT_FALSE(finished && when == 1) << "strace did not stop the run";
                if (!finished) {
                    ++stops;
                    ExpectRecovered(operation, seeded_);
                }
                if (HasFailure())
                    return;
                if (finished)
                    break;
            }
        }
    }
    RecordProperty("stops", stops);
}

// The same kills in a FastCGI process: started with a listening socket as
// standard input, it has served a request before the one it is killed in,
// and what it leaves is what a killed CGI run leaves. The count of calls
// starts at the process's start, so the kills walk through the earlier
// request too; a process killed before its request is answered leaves the
// table as the checks expect of a run killed at that point.
TEST_F(KilledRuns, AFastCgiProcessKilledAtEveryWriteFlushAndLockCallLeavesWhatARunLeaves) {
    if (SanitizedBuild())
        GTEST_SKIP() << "runs in the plain build: tracing a sanitized program is too slow";
    if (!StraceCanStopRuns())
        GTEST_SKIP() << "strace is missing or may not trace here";
    const std::map<std::string, std::string> posted{
        {"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}};
    const std::string list = "FILEBASE=MARROWBY&MENU=LIST";
    int stops = 0;
    for (Operation operation : {Operation::Append, Operation::Modify, Operation::Delete}) {
        for (const char* call : {"write", "fdatasync", "fcntl"}) {
            for (int when = 1; when < 300; ++when) {
                SCOPED_TRACE(std::string("FastCGI ") + NameOf(operation) + " stopped at " + call +
                             " " + std::to_string(when));
                WriteFileBytes(table(), seeded_);
                bool answered = false;
                {
                    fastcgi::Application process(
                        {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                         std::string("trace=") + call, "-e",
                         std::string("inject=") + call +
                             ":signal=SIGKILL:when=" + std::to_string(when),
                         program().string()},
                        dir_.path());
                    auto variables = posted;
                    variables["CONTENT_LENGTH"] = std::to_string(list.size());
                    (void)process.Send(variables, list);
                    const std::string body = Body(operation);
                    variables["CONTENT_LENGTH"] = std::to_string(body.size());
                    answered = process.Send(variables, body).exitCode == 0;
                    process.Stop();
                }
                if (!answered) {
                    ++stops;
                    ExpectRecovered(operation, seeded_);
                }
                if (HasFailure())
                    return;
                if (answered)
                    break;
            }
        }
    }
    RecordProperty("stops", stops);
}

// The very first run builds the table. Killed at any step of that, it
// leaves either no table, which the next run builds, or a whole one that
// works from then on: never one half built, refused or, worse, one that
// seems to work while its records lie where no other dBASE reader finds
// them.
TEST_F(KilledRuns, WhileBuildingTheTableItLeavesAWholeTableOrNone) {
    if (SanitizedBuild())
        GTEST_SKIP() << "runs in the plain build: tracing a sanitized program is too slow";
    if (!StraceCanStopRuns())
        GTEST_SKIP() << "strace is missing or may not trace here";
    int refused = 0;
    for (const char* call : {"write", "fdatasync", "link", "fsync"}) {
        for (int when = 1; when < 100; ++when) {
            SCOPED_TRACE(std::string("stopped at ") + call + " " + std::to_string(when));
            std::filesystem::remove(table());
            StartedRun run(
                {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-e",
                 std::string("trace=") + call, "-e",
                 std::string("inject=") + call + ":signal=SIGKILL:when=" + std::to_string(when),
                 program().string()},
                dir_.path(), Body(Operation::Append));
            const int status = run.Wait();
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                break;  // got through: every step was the last once
            if (!std::filesystem::exists(table())) {
                // What the killed run left aside is no table, and in no
                // way: the next run builds the table.
                const CgiResult next = guestbook::SignBook(dir_.path(), NewEntry);
                EXPECT_PAGE(next.output, "read-guest-new-1-of-1");
                continue;
            }
            const std::string left = ReadFileBytes(table());
            CgiResult next = guestbook::SignBook(dir_.path(), NewEntry);
            ASSERT_EQ(next.exitCode, 0);
            if (next.output == golden::PageText("error-incorrect-database-file")) {
                ++refused;
                EXPECT_TRUE(ReadFileBytes(table()) == left) << "a refused table was changed";
                continue;
            }
            const std::uint32_t count = CountOf(ReadFileBytes(table()));
            EXPECT_TRUE(guestbook::IsRecordPageOf(next.output, NewEntry.name, count, count))
                << next.output;
            const guestbook::TableContents theirs = guestbook::ReadThroughDbfread(table());
            ASSERT_TRUE(theirs.opened) << theirs.failure;
            EXPECT_EQ(theirs.records, guestbook::ReadThroughStore(dir_.path()).records);
            if (HasFailure())
                return;
        }
    }
    EXPECT_EQ(refused, 0);
}

}  // namespace
