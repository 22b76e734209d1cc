// The guestbook's entry point: one request per process, one page per run,
// exit code 0 on every path.
#include <new>

#include "request/output_stream.h"
#include "request/request_flow.h"

int main(int, char** argv) {
    try {
        RunRequest(argv[0]);
    } catch (...) {
        // Only running out of memory can get here; the visitor still gets
        // one complete page.
        AnswerOutOfMemory();
    }
    FlushOutput();
    return 0;
}
