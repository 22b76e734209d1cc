/*
 * Keeps the status message inside its fixed buffer, reads the settings out of the request's
 * variables, and sends a store failure to both the error log and the status line.
 */
#include "guestbook/run.h"

#include <algorithm>
#include <cstring>

#include "commands/suspicious_entry.h"
#include "guestbook/change_admission.h"
#include "request/cgi_environment.h"
#include "store/file_access.h"

void StatusLine::Set(std::string_view text) {
    std::size_t length = std::min(text.size(), StatusTextCapacity);
    // Moves instead of copying, since text may be a view of this same buffer, as Text() returns. A
    // 100-character message keeps its first 79, with the terminator at index 79.
    std::memmove(text_.data(), text.data(), length);
    text_[length] = '\0';
}

Settings ReadSettings(const CgiEnvironment& environment) {
    // Only the exact value "1" turns a hold on; "yes" or an unset variable leaves it off.
    return {.changeLimit = ChangeLimitPerMinute(environment.Value("MARROWBY_CHANGE_LIMIT")),
            .holdNew = environment.Value("MARROWBY_HOLD_NEW") == "1",
            .holdSuspect = environment.Value("MARROWBY_HOLD_SUSPECT") == "1",
            .linkAllowance = LinkAllowance(environment.Value("MARROWBY_HOLD_LINKS")),
            .spamd = environment.Value("MARROWBY_SPAMD"),
            .notify = environment.Value("MARROWBY_NOTIFY")};
}

void ShowFailure(Run& run, const StoreResult& failure) {
    LogFailure(failure);
    run.status.Set(failure.Failure());
}
