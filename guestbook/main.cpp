// The guestbook's entry point: one request per process, one page per run,
// exit code 0 on every path.
#include <csignal>
#include <new>

#include "guestbook/request_flow.h"
#include "request/output_stream.h"

int main(int, char** argv) {
    // A web server closes the pipe to a visitor who has gone away. The page
    // then goes to nobody, and the run must still end like every other run
    // instead of being killed by SIGPIPE at its one write.
    std::signal(SIGPIPE, SIG_IGN);
    Run run;
    try {
        RunRequest(run, argv[0]);
    } catch (...) {
        // Only running out of memory can get here; the visitor still gets
        // one complete page.
        AnswerOutOfMemory(run);
    }
    FlushOutput();
    return 0;
}
