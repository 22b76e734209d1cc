#include "moderate/tool_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "admin/command_table.h"

namespace {

[[noreturn]] void RunInChild(std::string_view tablePath, const std::vector<std::string>& words,
                             ToolActor actor, int output) {
    if (::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0)
        ::_exit(ExitCouldNot);
    ::close(output);
    int status = ExitUsage;
    if (const AdminCommand* command = FindAdminCommand(words.front()); command != nullptr) {
        const std::vector<std::string_view> arguments(words.begin() + 1, words.end());
        // Its message goes before its output, which stays buffered to the end.
        status = WriteResult(command->run(AdminInvocation{tablePath, arguments, actor}));
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace

ToolOutcome RunToolCommand(std::string_view tablePath, const std::vector<std::string>& words,
                           ToolActor actor) {
    ToolOutcome outcome;
    if (words.empty())
        return outcome;
    int ends[2];
    if (::pipe(ends) != 0) {
        outcome.said = "the change could not be started: no pipe";
        return outcome;
    }
    // Nothing of the page has reached standard output yet: the page is
    // collected in the output stream's buffer, which the child never
    // flushes, so the child's copy of it is dropped when it exits.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        RunInChild(tablePath, words, actor, ends[1]);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        outcome.said = "the change could not be started: no process";
        return outcome;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        outcome.said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : ExitCouldNot;
    return outcome;
}
