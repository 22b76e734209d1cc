#include "request/content_type.h"

#include "request/output_stream.h"

void WriteContentType(std::string_view mediaType) {
    // The header line lives in an 80-byte buffer with its NUL: a longer type
    // is cut rather than overrunning it.
    constexpr std::string_view prefix = "Content-type: ";
    constexpr std::size_t maximumType = 80 - 1 - prefix.size();
    WriteTemplateWith(LineFeed, "%s%s%c%c", {prefix, mediaType.substr(0, maximumType)});
}
