/*
 * Starts the admin tool as a child process and collects its two output streams and its exit code.
 * A run prepares the words and environment before the fork, reads both pipes to their ends and
 * only then waits for the child. A run as another account uses a copy of the tool that is made
 * once per test program, and the child changes account before it starts that copy. Under Wine, a
 * run whose error output shows that Wine could not start is repeated a limited number of times.
 */
#include "tests/support/admin_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "tests/support/cgi_process.h"

namespace {

// Reads both pipes to their ends without letting either fill up.
void DrainPipes(int outputPipe, int errorPipe, AdminResult& result) {
    // The read ends pass to this function, which closes each one when its stream ends.
    std::array<pollfd, 2> pipes{{{outputPipe, POLLIN, 0}, {errorPipe, POLLIN, 0}}};
    std::array<std::string*, 2> targets{&result.output, &result.error};
    int open = 2;
    std::array<char, 65536> buffer{};
    while (open > 0) {
        if (::poll(pipes.data(), pipes.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            // A closed pipe may report only a hang-up and no input, so any event leads to a read,
            // and a read of 0 bytes is what ends the stream.
            if (pipes[i].fd < 0 || pipes[i].revents == 0)
                continue;
            const ssize_t got = ::read(pipes[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                targets[i]->append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(pipes[i].fd);
                // poll skips entries with a negative descriptor, so the finished pipe no longer
                // wakes the loop while the other is still open.
                pipes[i].fd = -1;
                --open;
            }
        }
    }
}

// The built tool lies wherever the checkout is, which another account may
// have no way into (a home directory, a private temporary directory). A
// run as another account starts a copy of it in a directory of its own
// under the system's temporary directory, open to every account and
// removed when the test program ends.
class ReachableCopy {
  public:
    // The process id keeps test programs running side by side apart. The permissions are set
    // explicitly because the umask may narrow those of the new directory, and the copied file may
    // bring along tighter ones.
    explicit ReachableCopy(const std::filesystem::path& program) {
        namespace fs = std::filesystem;
        directory_ = fs::temp_directory_path() / ("marrowby-admin-" + std::to_string(::getpid()));
        fs::create_directories(directory_);
        fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        path_ = directory_ / program.filename();
        fs::copy_file(program, path_, fs::copy_options::overwrite_existing);
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
    }
    ~ReachableCopy() {
        // The error code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path directory_;
    std::filesystem::path path_;
};

const std::filesystem::path& ProgramForOtherAccounts() {
    // Copied at the first call and then shared by all later runs; the static's destructor removes
    // it at normal exit.
    static const ReachableCopy copy(AdminProgram());
    return copy.path();
}

}  // namespace

std::filesystem::path AdminProgram() {
    if (const char* windows = std::getenv("MARROWBY_WINDOWS_PROGRAMS");
        windows != nullptr && windows[0] != '\0')
        return std::filesystem::path(windows) / "marrowby-admin.exe";
    return MARROWBY_ADMIN_PROGRAM;
}

AdminAccount NobodyAccount() {
    const passwd* nobody = ::getpwnam("nobody");
    // Without an entry for the name, the usual number 65534 serves as both user and group.
    if (nobody == nullptr)
        return {65534, 65534};
    return {nobody->pw_uid, nobody->pw_gid};
}

namespace {

AdminResult RunAdminOnce(const std::vector<std::string>& words,
                         std::optional<AdminAccount> account) {
    std::string program = (account ? ProgramForOtherAccounts() : AdminProgram()).string();
    std::vector<char*> argv;
    // The Windows tool runs under Wine (tests/support/cgi_process.h), in
    // the suite's prefix; a Unix path among the words names the same file
    // there, on Wine's drive Z:, which is the current drive.
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    // Keeps the tool's path, since program may be changed to Wine's below. Wine then comes first
    // in argv and the tool second; otherwise the tool itself is first. argv holds pointers into
    // these strings, so neither may change once its pointer is added.
    const std::string windowsTool = program;
    if (program.ends_with(".exe")) {
        program = std::filesystem::exists("/usr/lib/wine/wine64") ? "/usr/lib/wine/wine64"
                                                                  : "/usr/bin/wine";
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const char* name : {"WINEPREFIX", "HOME"}) {
            if (const char* value = std::getenv(name); value != nullptr)
                environment.push_back(std::string(name) + "=" + value);
        }
        environment.push_back(WineDebugSetting());
    }
    argv.push_back(
        const_cast<char*>(program == windowsTool ? program.c_str() : windowsTool.c_str()));
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    // The environment must be complete here: adding an entry later could move the strings and
    // leave envp pointing at freed memory.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    int outputPipe[2];
    int errorPipe[2];
    AdminResult result;
    // The pipe ends close by themselves when the child starts the tool, while the copies dup2
    // makes on the standard streams stay open. If a pipe cannot be made, the exit code stays -1.
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        return result;
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return result;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(outputPipe[1], STDOUT_FILENO);
        ::dup2(errorPipe[1], STDERR_FILENO);
        const int nothing = ::open("/dev/null", O_RDONLY);
        ::dup2(nothing, STDIN_FILENO);
        if (account) {
            // The order matters: once the user id is given up, the process may no longer change
            // its groups. Setting the real, effective and saved ids together leaves none to switch
            // back to.
            if (::setgroups(0, nullptr) != 0 ||
                ::setresgid(account->gid, account->gid, account->gid) != 0 ||
                ::setresuid(account->uid, account->uid, account->uid) != 0) {
                ::_exit(126);
            }
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outputPipe[1]);
    ::close(errorPipe[1]);
    // The parent has closed its write ends, or the reads would never reach an end. Draining comes
    // before waiting because a child blocked on a full pipe would never exit.
    DrainPipes(outputPipe[0], errorPipe[0], result);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit code, so the result keeps its -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    return result;
}

}  // namespace

AdminResult RunAdmin(const std::vector<std::string>& words, std::optional<AdminAccount> account) {
    for (int attempt = 1;; ++attempt) {
        AdminResult result = RunAdminOnce(words, account);
        // Counting from 1 makes WineStartAttempts the total number of runs, and the last result is
        // returned whatever it says. Outside Wine the first result always stands.
        if (attempt == WineStartAttempts || !UnderWine() || !WineCouldNotStart(result.error))
            return result;
    }
}
