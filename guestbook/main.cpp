// The guestbook's entry point. Started by a web server as a CGI program, it
// serves one request and exits; started with a listening socket as standard
// input, it serves FastCGI requests until SIGTERM, each as one such run.
// Exit code 0 on every path.
#include <csignal>
#include <new>

#include "guestbook/request_flow.h"
#include "request/fastcgi_responder.h"
#include "request/output_stream.h"

namespace {

void ServeRun(Run& run, const char* programPath) {
    try {
        RunRequest(run, programPath);
    } catch (...) {
        // Only running out of memory can get here; the visitor still gets
        // one complete page.
        AnswerOutOfMemory(run);
    }
}

// Each FastCGI request gets a Run of its own, made and ended here, so
// nothing but the files on disk passes from one request to the next.
class GuestbookServer final : public RequestServer {
  public:
    explicit GuestbookServer(const char* programPath) : programPath_(programPath) {}

    void Serve(const RequestInput& input) override {
        Run run;
        run.request.input = input;
        ServeRun(run, programPath_);
    }

  private:
    const char* programPath_;
};

}  // namespace

int main(int, char** argv) {
    // A web server closes the pipe to a visitor who has gone away. The page
    // then goes to nobody, and the run must still end like every other run
    // instead of being killed by SIGPIPE at its one write.
    std::signal(SIGPIPE, SIG_IGN);
    if (IsStartedAsFastCgiApplication()) {
        GuestbookServer server(argv[0]);
        ServeFastCgiRequests(server);
        return 0;
    }
    Run run;
    ServeRun(run, argv[0]);
    FlushOutput();
    return 0;
}
