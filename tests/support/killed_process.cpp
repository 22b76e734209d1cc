#include "tests/support/killed_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tests/support/admin_process.h"

namespace {

int WaitFor(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The child: traced from its first instruction, stopped until the tracer
// has set up, then the tool, its output thrown away.
[[noreturn]] void StartTraced(const std::string& program, std::vector<char*>& argv) {
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::dup2(nothing, STDERR_FILENO);
    ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    ::raise(SIGSTOP);
    char* envp[] = {const_cast<char*>("PATH=/usr/bin:/bin"), const_cast<char*>("LC_ALL=C"),
                    nullptr};
    ::execve(program.c_str(), argv.data(), envp);
    ::_exit(127);
}

}  // namespace

bool RunAdminKilledAtCall(const std::vector<std::string>& words, int call) {
    const std::string program = AdminProgram().string();
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0)
        StartTraced(program, argv);
    WaitFor(child);
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
    bool started = false;  // the execve has replaced the child with the tool
    bool entering = true;  // syscall stops alternate: entry, exit
    int calls = 0;
    int pass = 0;
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(std::intptr_t{pass}));
        pass = 0;
        const int status = WaitFor(child);
        if (WIFEXITED(status) || WIFSIGNALED(status))
            return false;
        const int stop = WSTOPSIG(status);
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            started = true;
            entering = false;  // the exec's own exit stop comes next
            continue;
        }
        if (stop != (SIGTRAP | 0x80)) {
            pass = stop;  // a signal of the tool's own
            continue;
        }
        if (started && entering && ++calls == call) {
            ::kill(child, SIGKILL);
            WaitFor(child);
            return true;
        }
        entering = !entering;
    }
}
