#include "request/output_stream.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace {

// Large enough for the largest guestbook page (a list page of ten rows or a
// search result carrying a fully escaped comment is well under 32 KiB). It
// lives in zero-filled static storage, so it costs nothing at start-up.
std::array<char, 64 * 1024> outputBuffer;
std::size_t outputUsed = 0;
// Where delivered bytes go; null for standard output.
OutputSink* boundSink = nullptr;

void WriteAllToStandardOutput(const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(STDOUT_FILENO, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;  // the web server has gone; nothing can be reported
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void Deliver(const char* data, std::size_t size) {
    if (boundSink != nullptr) {
        boundSink->Deliver({data, size});
    } else {
        WriteAllToStandardOutput(data, size);
    }
}

// Bytes that do not fit what is left of the buffer: what it holds leaves
// first, then they are kept, or sent at once when they fill a buffer alone.
[[gnu::noinline]] void AppendBeyondRoom(const char* data, std::size_t size) {
    FlushOutput();
    if (size > outputBuffer.size()) {
        Deliver(data, size);
        return;
    }
    std::memcpy(outputBuffer.data(), data, size);
    outputUsed = size;
}

// A page is some two thousand pieces, nearly all of which fit: that case is
// a copy, inlined where the pieces are cut.
inline void AppendBytes(const char* data, std::size_t size) {
    if (size > outputBuffer.size() - outputUsed) {
        AppendBeyondRoom(data, size);
        return;
    }
    // An empty text may have no storage at all (a null data pointer), and
    // memcpy must not be handed one even for no bytes.
    if (size != 0)
        std::memcpy(outputBuffer.data() + outputUsed, data, size);
    outputUsed += size;
}

std::string_view ReferenceFor(char character) {
    switch (character) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        default:
            return {};
    }
}

void AppendArgument(char conversion, const TemplateArgument* argument) {
    if (argument == nullptr)
        return;  // a template asked for more than it was given
    if (conversion == 'i') {
        std::array<char, 16> digits;
        auto [end, error] = std::to_chars(digits.begin(), digits.end(), argument->number());
        (void)error;
        AppendBytes(digits.data(), static_cast<std::size_t>(end - digits.data()));
        return;
    }
    if (argument->kind() == TemplateArgument::Kind::EscapedText) {
        WriteEscapedText(argument->text());
    } else {
        WriteText(argument->text());
    }
}

}  // namespace

void WriteText(std::string_view text) {
    AppendBytes(text.data(), text.size());
}

std::size_t EscapeHtml(std::string_view text, char* out) {
    char* start = out;
    for (char character : text) {
        std::string_view reference = ReferenceFor(character);
        if (reference.empty()) {
            *out++ = character;
        } else {
            std::memcpy(out, reference.data(), reference.size());
            out += reference.size();
        }
    }
    return static_cast<std::size_t>(out - start);
}

void WriteEscapedText(std::string_view text) {
    // Runs between special characters go out as they are.
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::string_view reference = ReferenceFor(text[i]);
        if (reference.empty())
            continue;
        AppendBytes(text.data() + runStart, i - runStart);
        AppendBytes(reference.data(), reference.size());
        runStart = i + 1;
    }
    AppendBytes(text.data() + runStart, text.size() - runStart);
}

void WriteTemplateWith(char percentCCharacter, std::string_view pageTemplate,
                       std::initializer_list<TemplateArgument> arguments) {
    const TemplateArgument* next = arguments.begin();
    const char* const text = pageTemplate.data();
    const std::size_t size = pageTemplate.size();
    // The text between conversions goes out in runs; memchr finds where
    // each ends. A '%' that ends the template is written as it stands.
    std::size_t runStart = 0;
    while (runStart + 1 < size) {
        const void* percent = std::memchr(text + runStart, '%', size - runStart - 1);
        if (percent == nullptr)
            break;
        std::size_t i = static_cast<std::size_t>(static_cast<const char*>(percent) - text);
        AppendBytes(text + runStart, i - runStart);
        char conversion = text[++i];
        switch (conversion) {
            case 'c':
                AppendBytes(&percentCCharacter, 1);
                break;
            case 's':
            case 'i':
                AppendArgument(conversion, next != arguments.end() ? next++ : nullptr);
                break;
            default:
                AppendBytes(&conversion, 1);
                break;  // "%%" and anything unknown
        }
        runStart = i + 1;
    }
    AppendBytes(text + runStart, size - runStart);
}

void WriteTemplate(std::string_view pageTemplate,
                   std::initializer_list<TemplateArgument> arguments) {
    WriteTemplateWith(DoubleQuote, pageTemplate, arguments);
}

void FlushOutput() {
    if (outputUsed > 0)
        Deliver(outputBuffer.data(), outputUsed);
    outputUsed = 0;
}

std::string_view PendingOutput() {
    return {outputBuffer.data(), outputUsed};
}

void BindOutput(OutputSink* sink) {
    boundSink = sink;
}

void DiscardOutput() {
    outputUsed = 0;
}
