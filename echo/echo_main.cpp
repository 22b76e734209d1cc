// echostats: the guestbook's diagnostic companion. Whatever the request, it
// answers with one page of the CGI variables; it reads no form data and no
// standard input, so every method gets the same page. Started with a
// listening socket as standard input, it answers FastCGI requests the same
// way until SIGTERM. Exit code 0.
#include <array>

#include "datetime/date_time_text.h"
#include "echo/echo_page.h"
#include "platform/standard_streams.h"
#include "request/cgi_environment.h"
#include "request/fastcgi_responder.h"
#include "request/output_stream.h"

namespace {

void AnswerRequest(RequestParameters parameters) {
    const CgiEnvironment environment = ReadCgiEnvironment(parameters);
    std::array<char, DateTextSize> dateText{};
    std::array<char, TimeTextSize> timeText{};
    GetDateTimeText(dateText.data(), timeText.data());
    EchoPage(environment, dateText.data(), timeText.data());
}

class EchoServer final : public RequestServer {
  public:
    void Serve(const RequestInput& input) override { AnswerRequest(input.parameters); }
};

}  // namespace

int main() {
    // A page written to a visitor who has gone is lost quietly; the run still
    // ends with exit code 0 rather than being killed by SIGPIPE; the page
    // leaves byte for byte as written, on every system.
    PrepareStandardStreams();
    if (IsStartedAsFastCgiApplication()) {
        EchoServer server;
        ServeFastCgiRequests(server);
        return 0;
    }
    AnswerRequest(RequestParameters());
    FlushOutput();
    return 0;
}
