#include "store/store_result.h"

#include <cerrno>
#include <cstring>

std::string FailureCause::Text() const {
    if (call.empty())
        return {};
    std::string text = " (";
    text += call;
    if (error != 0) {
        text += ": ";
        text += std::strerror(error);
    }
    text += ")";
    return text;
}

FailureCause SystemCause(std::string_view call) {
    return {call, errno};
}
