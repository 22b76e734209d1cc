#include "guestbook/request_flow.h"

#include "commands/feed_command.h"
#include "commands/new_entry_command.h"
#include "guestbook/command_dispatch.h"
#include "pages/help_page.h"
#include "pages/page_frame.h"
#include "request/cgi_intake.h"
#include "request/form_values.h"
#include "request/instance_config.h"
#include "request/output_stream.h"
#include "store/table.h"
#include "text/ascii_text.h"

namespace {

// Started without a readable request (from a command prompt, or by a method
// the program does not serve), the program only makes sure the table file
// exists and shows the Help page.
void RunSetUp(Run& run) {
    SetUpTable(run);
    WriteHelpPage();
}

// Only requests posted by this guestbook's own forms are served: their
// FILEBASE, cut to ten characters and trimmed, equals the instance's value.
bool IsAddressedToThisGuestbook(const FormList& form) {
    VerbText fileBase;
    if (ReadVerbText(form, "FILEBASE", fileBase) != FormValue::Copied)
        return false;
    return EqualsIgnoringAsciiCase(fileBase.data(), FileBaseValue);
}

void RouteRequest(Run& run) {
    if (DispatchMenu(run))
        return;
    if (DispatchFunction(run))
        return;
    WriteErrorPage(run.status.Text());
}

}  // namespace

void RunRequest(Run& run, const char* programPath) {
    // A program path the table cannot hold names no table: the run goes on,
    // and each command's open of the table refuses it.
    (void)InitTable(run.table, programPath != nullptr ? programPath : "");
    const bool readable = ReadRequest(run.request);
    run.settings = ReadSettings(run.request.environment);
    // The feed's URL runs the same program: the visitors' pages are all
    // under the program's own.
    if (IsFeedRequest(run.request.environment[ScriptName])) {
        FeedCommand(run);
    } else if (!readable) {
        RunSetUp(run);
    } else if (!IsAddressedToThisGuestbook(run.request.form)) {
        WriteWelcomePage();
    } else {
        RouteRequest(run);
    }
    ReleaseRequestMemory(run.request);
}

void AnswerOutOfMemory(Run& run) {
    ReleaseRequestMemory(run.request);
    DiscardOutput();
    WriteHelpPage();
}
