/*
 * Bounds the status message and reads the operator's settings from the request's variables.
 */
#include "request/run_state.h"

#include <algorithm>
#include <cstring>

void StatusLine::Set(std::string_view text) {
    std::size_t length = std::min(text.size(), StatusTextCapacity);
    // The source may overlap text_, as a view from Text() does.
    std::memmove(text_.data(), text.data(), length);
    text_[length] = '\0';
}

RunSettings ReadRunSettings(const CgiEnvironment& environment) {
    RunSettings settings;
    settings.holdNewEntries = environment.Value("MARROWBY_HOLD_NEW") == "1";
    // Kept as a view, so the characters must outlive settings.
    settings.changeLimit = environment.Value("MARROWBY_CHANGE_LIMIT");
    return settings;
}
