// The state of one run of the guestbook, in one place: created at the top
// of the run and handed to each command, which passes on what a step needs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"
#include "request/cgi_intake.h"
#include "store/table_slot.h"

// The status line's message. 80 bytes, so at most 79 characters of text.
inline constexpr std::size_t StatusTextCapacity = 79;

class StatusLine {
  public:
    // Keeps text as the message, cut to StatusTextCapacity characters.
    void Set(std::string_view text);
    std::string_view Text() const { return text_.data(); }

  private:
    std::array<char, StatusTextCapacity + 1> text_{"Welcome!"};
};

// The operator's settings for a run, as the web server passes them with the
// request (in the environment of a CGI run, among a FastCGI request's
// parameters), read in one place when the request has been read.
struct RunSettings {
    // MARROWBY_HOLD_NEW is 1: new entries wait for the operator's approval.
    bool holdNewEntries = false;
    // MARROWBY_CHANGE_LIMIT as the server gives it; the change gate reads it.
    std::string_view changeLimit;
};

RunSettings ReadRunSettings(const CgiEnvironment& environment);

struct Run {
    // The CGI variables and the form, as the request was read.
    Request request;
    // The operator's settings that came with the request.
    RunSettings settings;
    // What the page's status line shows: "Welcome!" until a step says more.
    StatusLine status;
    // What the run may still wait for other runs' locks, in all: the change
    // counts, the held list and the table draw on the same allowance.
    LockWaitAllowance lockWait;
    // The guestbook's table, beside the program and named after it; closed
    // at the latest when the run ends.
    Table table;
};
