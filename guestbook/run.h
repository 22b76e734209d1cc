// The state of one run of the guestbook, in one place: created at the top
// of the run and handed to each command (a function of the run), which
// passes on what a step needs.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/file_locks.h"
#include "request/cgi_intake.h"
#include "store/store_result.h"
#include "store/table.h"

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

// What the web server's configuration sets for the guestbook, read with
// each request: a CGI run's environment, a FastCGI request's parameters.
struct Settings {
    // MARROWBY_CHANGE_LIMIT: changes per minute per client address, 0 for
    // no limit (guestbook/change_admission.h).
    unsigned changeLimit = 0;
    // MARROWBY_HOLD_NEW=1: new entries wait for the operator's approval
    // (commands/held_entry.h).
    bool holdNew = false;
    // MARROWBY_HOLD_SUSPECT=1: new entries and edits that break a rule of
    // commands/suspicious_entry.h wait for approval; MARROWBY_HOLD_LINKS, the
    // links an entry may carry; MARROWBY_SPAMD, where spamd listens (empty:
    // its default place).
    bool holdSuspect = false;
    unsigned linkAllowance = 2;
    std::string_view spamd;
    // MARROWBY_NOTIFY: the addresses new, held and edited entries are
    // mailed to (commands/entry_notice.h); empty for none.
    std::string_view notify;
};

// The settings as the request's variables hold them.
Settings ReadSettings(const CgiEnvironment& environment);

struct Run {
    // The CGI variables and the form, as the request was read.
    Request request;
    Settings settings;
    // What the page's status line shows: "Welcome!" until a step says more.
    StatusLine status;
    // What the run may still wait for other runs' locks, in all: the change
    // counts, the held list and the table draw on the same allowance.
    LockWaitAllowance lockWait;
    // The guestbook's table, beside the program and named after it; closed
    // at the latest when the run ends.
    Table table;
};

// Puts a store failure the run answers with in the status line, and its
// entries in the error log: the one place a failure that becomes the
// run's page is logged. The visitor is shown the message only.
void ShowFailure(Run& run, const StoreResult& failure);
