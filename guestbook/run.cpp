#include "guestbook/run.h"

#include <algorithm>
#include <cstring>

#include "guestbook/change_admission.h"
#include "request/cgi_environment.h"

void StatusLine::Set(std::string_view text) {
    std::size_t length = std::min(text.size(), StatusTextCapacity);
    std::memmove(text_.data(), text.data(), length);
    text_[length] = '\0';
}

Settings ReadSettings() {
    return {ChangeLimitPerMinute(ReadEnvValue("MARROWBY_CHANGE_LIMIT")),
            ReadEnvValue("MARROWBY_HOLD_NEW") == "1"};
}
