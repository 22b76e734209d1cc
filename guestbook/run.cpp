#include "guestbook/run.h"

#include <algorithm>
#include <cstring>

#include "commands/suspect_entry.h"
#include "guestbook/change_admission.h"
#include "request/cgi_environment.h"

void StatusLine::Set(std::string_view text) {
    std::size_t length = std::min(text.size(), StatusTextCapacity);
    std::memmove(text_.data(), text.data(), length);
    text_[length] = '\0';
}

Settings ReadSettings() {
    return {.changeLimit = ChangeLimitPerMinute(ReadEnvValue("MARROWBY_CHANGE_LIMIT")),
            .holdNew = ReadEnvValue("MARROWBY_HOLD_NEW") == "1",
            .holdSuspect = ReadEnvValue("MARROWBY_HOLD_SUSPECT") == "1",
            .linkAllowance = LinkAllowance(ReadEnvValue("MARROWBY_HOLD_LINKS")),
            .spamd = ReadEnvValue("MARROWBY_SPAMD"),
            .notify = ReadEnvValue("MARROWBY_NOTIFY")};
}
