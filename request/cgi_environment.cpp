#include "request/cgi_environment.h"

#include <cstring>

#include "platform/process_environment.h"

std::string_view RequestParameters::Value(std::string_view name) const {
    const char* const* entries = entries_ != nullptr ? entries_ : ProcessEnvironment();
    if (entries == nullptr)
        return {};
    for (const char* const* entry = entries; *entry != nullptr; ++entry) {
        const char* text = *entry;
        if (std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '=')
            return text + name.size() + 1;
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
