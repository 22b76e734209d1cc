/*
 * Runs one program per request in a forked child, carrying the body, the output and, for a Windows
 * program, standard error over pipes, and returns what came out together with how the child ended.
 * RunCgi repeats RunCgiOnce while Wine's loader fails. RunCgiOnce builds every string and pointer
 * array before fork, so the child only rearranges descriptors and calls execve. One environment
 * variable switches the program paths, the spelling of paths and the permission check to their
 * Windows forms. The remaining functions give tests scratch directories, file bytes and encoded
 * form values.
 */
#include "tests/support/cgi_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

namespace {

// The first readable candidate wins. With nullptr RunCgiOnce adds no preload, and the program sees
// the real clock.
const char* LibFakeTimePath() {
    static const char* candidates[] = {
        "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
        "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
        "/usr/lib/faketime/libfaketime.so.1",
    };
    for (const char* candidate : candidates) {
        if (::access(candidate, R_OK) == 0)
            return candidate;
    }
    return nullptr;
}

// Writes prefix and number into out (at least 64 bytes), NUL-terminated,
// with nothing that is unsafe to call between fork and execve.
void FormatNamedPid(char* out, const char* prefix, long pid) {
    std::size_t length = 0;
    while (prefix[length] != '\0') {
        out[length] = prefix[length];
        ++length;
    }
    // Digits come out lowest first, so they are buffered and copied back in reverse: 407 is stored
    // as 7, 0, 4 and written as 407. The do-while still writes one digit for 0.
    char digits[24];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + pid % 10);
        pid /= 10;
    } while (pid > 0);
    while (count > 0) out[length++] = digits[--count];
    out[length] = '\0';
}

const char* WindowsPrograms() {
    const char* directory = std::getenv("MARROWBY_WINDOWS_PROGRAMS");
    // A variable that is set but empty counts as unset.
    return directory != nullptr && directory[0] != '\0' ? directory : nullptr;
}

std::string WineLoader() {
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"}) {
        if (::access(candidate, X_OK) == 0)
            return candidate;
    }
    return "wine64";
}

// The .exe a Windows program is started as: startedAs with ".exe" added,
// a link to the program made there when nothing is, or the program itself.
std::string WindowsProgramPath(const CgiRequest& request) {
    if (request.startedAs.empty())
        return request.program.string();
    // DIR/marrowby becomes DIR/marrowby.exe, while a name already ending in .exe stays as it is.
    std::filesystem::path exe = request.startedAs;
    if (exe.extension() != ".exe")
        exe += ".exe";
    std::error_code error;
    // symlink_status looks at the link itself, not its target, so a link left by an earlier run in
    // the same directory is found and reused.
    if (!std::filesystem::exists(std::filesystem::symlink_status(exe, error)))
        std::filesystem::create_symlink(request.program, exe, error);
    return exe.string();
}

}  // namespace

bool UnderWine() {
    return WindowsPrograms() != nullptr;
}

const char* WineDebugSetting() {
    // WineCouldNotStart searches for the prefix that the err+virtual channel prints, so the two
    // must change together.
    return "WINEDEBUG=-all,err+virtual";
}

bool WineCouldNotStart(const std::string& errors) {
    return errors.find("err:virtual:") != std::string::npos;
}

std::string PathAsProgramSees(const std::filesystem::path& path) {
    if (!UnderWine())
        return path.string();
    // The path is made absolute and its dots resolved before the slashes turn: /tmp/a/../b becomes
    // Z:\tmp\b.
    std::string windows = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
    for (char& c : windows) {
        if (c == '/')
            c = '\\';
    }
    return windows;
}

bool CreatedForOwnerOnly(unsigned int mode) {
    // Drops the file type bits, so a regular file's st_mode of 0100600 compares equal to 0600.
    mode &= 07777;
    if (!UnderWine())
        return mode == 0600;
    // The owner needs both read and write, and no bit for others, nor setuid, setgid or sticky,
    // may be set. Group bits are left open: 0660 passes, 0604 does not.
    return (mode & 0600) == 0600 && (mode & 07007) == 0;
}

void ClearFakeTimeLeftoversOfThisProcess() {
    char name[64];
    // execve keeps the process id, so the id read here is the one the started program will have.
    FormatNamedPid(name, "/dev/shm/faketime_shm_", static_cast<long>(::getpid()));
    ::unlink(name);
    FormatNamedPid(name, "/dev/shm/sem.faketime_sem_", static_cast<long>(::getpid()));
    ::unlink(name);
}

namespace {

// One run; a Windows program's standard error is collected in wineErrors
// (any other program's goes where the test's own goes).
CgiResult RunCgiOnce(const CgiRequest& request, std::string& wineErrors) {
    std::vector<std::string> environmentText;
    for (const auto& [name, value] : request.environment)
        environmentText.push_back(name + "=" + value);
    if (!request.fakeTime.empty()) {
        const char* library = LibFakeTimePath();
        if (library != nullptr) {
            environmentText.push_back(std::string("LD_PRELOAD=") + library);
            environmentText.push_back("FAKETIME=" + request.fakeTime);
            environmentText.push_back("FAKETIME_NO_CACHE=1");
            // Only the time of day is pinned, which pages and the error log
            // show. The monotonic clocks keep running: the store measures
            // its bounded waits for other runs' locks with them, and they
            // would otherwise stand still for the whole run.
            environmentText.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
        }
        // A TZ given by the request wins over this default.
        if (request.environment.count("TZ") == 0)
            environmentText.push_back("TZ=UTC");
    }
    std::string programPath = request.program.string();
    std::string argument0 = request.startedAs.empty() ? programPath : request.startedAs.string();
    // These pointers refer to argument0's buffer. The Wine branch assigns argument0 anew, which
    // can move that buffer, and therefore fills the array again.
    std::vector<char*> arguments{argument0.data(), nullptr};
    std::string windowsProgram;
    // The program's extension decides, not UnderWine, so a Linux program still runs directly when
    // the suite is pointed at the Windows build.
    if (request.program.extension() == ".exe") {
        // Wine's own variables, beside exactly the request's: its prefix,
        // no debug channels, and a home for it to find.
        for (const char* name : {"WINEPREFIX", "WINESERVER", "HOME"}) {
            if (const char* value = std::getenv(name); value != nullptr)
                environmentText.push_back(std::string(name) + "=" + value);
        }
        environmentText.push_back(WineDebugSetting());
        programPath = WineLoader();
        argument0 = programPath;
        windowsProgram = WindowsProgramPath(request);
        arguments = {argument0.data(), windowsProgram.data(), nullptr};
    }
    std::vector<char*> environment;
    // Pointers are taken only once the list is complete, because a further push_back could move
    // the strings they point into.
    for (auto& entry : environmentText) environment.push_back(entry.data());
    environment.push_back(nullptr);

    int input[2];
    int output[2];
    // -1 marks a pipe that was not made: the checks below skip it and poll ignores it.
    int errors[2] = {-1, -1};
    // O_CLOEXEC makes the child's original descriptors vanish at execve, while the dup2 copies
    // stay open. Otherwise the program would hold the writing end of its own input and wait
    // forever for its end.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        return {};
    if (!windowsProgram.empty() && ::pipe2(errors, O_CLOEXEC) != 0)
        return {};

    ::signal(SIGPIPE, SIG_IGN);
    // Closed before the fork, so that no reader exists by the time the program first writes.
    if (request.readerGone) {
        ::close(output[0]);
        output[0] = -1;
    }
    pid_t child = ::fork();
    if (child == 0) {
        // An ignored signal stays ignored across execve, so the parent's SIG_IGN has to be undone
        // here for the program to be ended by SIGPIPE.
        if (request.readerGone)
            ::signal(SIGPIPE, SIG_DFL);
        ::dup2(input[0], STDIN_FILENO);
        ::dup2(output[1], STDOUT_FILENO);
        if (errors[1] >= 0)
            ::dup2(errors[1], STDERR_FILENO);
        if (!request.workingDirectory.empty() && ::chdir(request.workingDirectory.c_str()) != 0)
            _exit(126);
        if (!request.fakeTime.empty())
            ClearFakeTimeLeftoversOfThisProcess();
        ::execve(programPath.c_str(), arguments.data(), environment.data());
        // Reached only when execve fails. 127 tells this apart from the 126 of a failed chdir, and
        // _exit leaves the test's exit handlers and stdio buffers, copied by fork, alone.
        _exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // As with the two ends above, a copy kept by the parent would hold the pipe open, and its end
    // would never be seen.
    if (errors[1] >= 0)
        ::close(errors[1]);
    int fromErrors = errors[0];

    // Feed the body and collect the page at the same time, so neither side
    // can block the other on a full pipe.
    CgiResult result;
    std::size_t fed = 0;
    int toChild = input[1];
    // With no body the program sees the end of its input at once.
    if (request.body.empty()) {
        ::close(toChild);
        toChild = -1;
    }
    char chunk[65536];
    // Normally the end of the output breaks the loop, even with part of the body unsent. With
    // readerGone there is no output to watch, and the loop lasts until the body is fed or refused.
    // Standard error alone does not keep it going.
    while (output[0] >= 0 || toChild >= 0) {
        pollfd watched[3] = {
            {output[0], POLLIN, 0}, {fromErrors, POLLIN, 0}, {toChild, POLLOUT, 0}};
        if (::poll(watched, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fromErrors >= 0 && (watched[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            ssize_t n = ::read(fromErrors, chunk, sizeof chunk);
            if (n > 0) {
                wineErrors.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fromErrors);
                fromErrors = -1;
            }
        }
        if (toChild >= 0 && (watched[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = ::write(toChild, request.body.data() + fed, request.body.size() - fed);
            if (n > 0)
                fed += static_cast<std::size_t>(n);
            // A program that exits without reading its input makes the write fail with EPIPE,
            // since SIGPIPE is ignored here. That ends the feeding, not the run.
            if (n < 0 || fed == request.body.size()) {
                ::close(toChild);
                toChild = -1;
            }
        }
        if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            ssize_t n = ::read(output[0], chunk, sizeof chunk);
            if (n > 0) {
                result.output.append(chunk, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
    }
    // Both ends are closed before waitpid: a program still reading its input would otherwise wait
    // for more while the parent waits for it.
    if (toChild >= 0)
        ::close(toChild);
    if (output[0] >= 0)
        ::close(output[0]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // What it wrote to standard error after closing its standard output,
    // without waiting for the end of the pipe: a Wine service the run
    // started may hold it open long after.
    if (fromErrors >= 0) {
        ::fcntl(fromErrors, F_SETFL, O_NONBLOCK);
        ssize_t n = 0;
        // Ends at the end of the pipe or, with the pipe merely empty, at the EAGAIN that
        // O_NONBLOCK brings.
        while ((n = ::read(fromErrors, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                wineErrors.append(chunk, static_cast<std::size_t>(n));
        }
        ::close(fromErrors);
    }
    // For a finished child one of the two applies: a program ended by SIGPIPE has that signal set
    // and keeps exitCode at -1.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

}  // namespace

CgiResult RunCgi(const CgiRequest& request) {
    for (int attempt = 1;; ++attempt) {
        // Fresh for each attempt, so the message of a failed start cannot cause another retry
        // after a good one.
        std::string wineErrors;
        CgiResult result = RunCgiOnce(request, wineErrors);
        if (!wineErrors.empty())
            std::fwrite(wineErrors.data(), 1, wineErrors.size(), stderr);
        // The last attempt's result is returned even if Wine failed again. Other programs leave
        // wineErrors empty and run once.
        if (attempt == WineStartAttempts || !WineCouldNotStart(wineErrors))
            return result;
    }
}

std::filesystem::path MarrowbyProgram() {
    if (const char* windows = WindowsPrograms())
        return std::filesystem::path(windows) / "marrowby.exe";
    return MARROWBY_PROGRAM;
}
std::filesystem::path LinuxMarrowbyProgram() {
    return MARROWBY_PROGRAM;
}
std::filesystem::path EchostatsProgram() {
    if (const char* windows = WindowsPrograms())
        return std::filesystem::path(windows) / "echostats.exe";
    return ECHOSTATS_PROGRAM;
}
// Under Wine the same Windows program stands for both the tested and the shipped one.
std::filesystem::path ShippedMarrowbyProgram() {
    if (UnderWine())
        return MarrowbyProgram();
    return SHIPPED_MARROWBY_PROGRAM;
}
std::filesystem::path ShippedEchostatsProgram() {
    if (UnderWine())
        return EchostatsProgram();
    return SHIPPED_ECHOSTATS_PROGRAM;
}

ScratchDirectory::ScratchDirectory() {
    std::random_device random;
    for (;;) {
        path_ = std::filesystem::temp_directory_path() /
                ("marrowby-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::error_code error;
        // True only when this call made the directory, so a name already taken leads to a new
        // random number, not to a shared directory.
        if (std::filesystem::create_directory(path_, error))
            break;
    }
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code error;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, error);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string UrlEncode(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // unsigned char keeps bytes above 127 positive, as isalnum and the hex index below require.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
            encoded += static_cast<char>(c);
        } else if (c == ' ') {
            encoded += '+';
        } else {
            encoded += '%';
            // High half first: byte 0xE9 gives 14 and 9, written %E9. A plus sign becomes %2B and
            // so stays distinct from an encoded blank.
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return encoded;
}
