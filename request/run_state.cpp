#include "request/run_state.h"

#include <algorithm>
#include <cstring>

std::array<char, StatusTextCapacity + 1> StatusText{"Welcome!"};

void SetStatusText(std::string_view text) {
    std::size_t length = std::min(text.size(), StatusTextCapacity);
    std::memmove(StatusText.data(), text.data(), length);
    StatusText[length] = '\0';
}

std::string_view StatusTextView() {
    return StatusText.data();
}
