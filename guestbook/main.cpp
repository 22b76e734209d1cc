// The guestbook's entry point. Started by a web server as a CGI program, it
// serves one request and exits; started with a listening socket as standard
// input, it serves FastCGI requests until SIGTERM, each as one such run.
// Exit code 0 on every path.
#include <new>
#include <string>

#include "guestbook/request_flow.h"
#include "platform/program_file.h"
#include "platform/standard_streams.h"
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
    // instead of being killed at its one write; and every page leaves byte
    // for byte as written, on every system.
    PrepareStandardStreams();
    const std::string programPath = ProgramFilePath(argv[0]);
    if (IsStartedAsFastCgiApplication()) {
        GuestbookServer server(programPath.c_str());
        ServeFastCgiRequests(server);
        return 0;
    }
    Run run;
    ServeRun(run, programPath.c_str());
    FlushOutput();
    return 0;
}
