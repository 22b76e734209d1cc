// The guestbook's entry point: one request per process, one page per run,
// exit code 0 on every path.
#include <new>
#include <string>

#include "guestbook/request_flow.h"
#include "platform/program_file.h"
#include "platform/standard_streams.h"
#include "request/output_stream.h"

int main(int, char** argv) {
    // A web server closes the pipe to a visitor who has gone away. The page
    // then goes to nobody, and the run must still end like every other run
    // instead of being killed at its one write; and every page leaves byte
    // for byte as written, on every system.
    PrepareStandardStreams();
    Run run;
    try {
        const std::string programPath = ProgramFilePath(argv[0]);
        RunRequest(run, programPath.c_str());
    } catch (...) {
        // Only running out of memory can get here; the visitor still gets
        // one complete page.
        AnswerOutOfMemory(run);
    }
    FlushOutput();
    return 0;
}
