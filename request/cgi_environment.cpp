#include "request/cgi_environment.h"

#include "platform/process_environment.h"

namespace {

// The value of the "NAME=value" text when its name is name, else null. A
// run looks up some thirty names among as many entries, so an entry is
// passed over at its first differing byte without a library call.
const char* ValueIfNamed(const char* text, std::string_view name) {
    for (char letter : name) {
        if (*text != letter || letter == '\0')
            return nullptr;
        ++text;
    }
    return *text == '=' ? text + 1 : nullptr;
}

}  // namespace

std::string_view RequestParameters::Value(std::string_view name) const {
    const char* const* entries = entries_ != nullptr ? entries_ : ProcessEnvironment();
    if (entries == nullptr)
        return {};
    for (const char* const* entry = entries; *entry != nullptr; ++entry) {
        if (const char* value = ValueIfNamed(*entry, name); value != nullptr)
            return value;
    }
    return {};
}

CgiEnvironment ReadCgiEnvironment(RequestParameters parameters) {
    CgiEnvironment environment;
    environment.parameters = parameters;
    for (std::size_t i = 0; i < CgiVariableCount; ++i)
        environment.values[i] = parameters.Value(CgiVariableNames[i]);
    return environment;
}
