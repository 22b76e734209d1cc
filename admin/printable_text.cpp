/*
 * Copies text for display, putting "?" where a terminal could obey a byte. AppendPrintable does
 * the work and the other two functions wrap it; PrintableLines splits at line feeds first, because
 * AppendPrintable would turn them into "?" too.
 */
#include "admin/printable_text.h"

#include "text/ascii_fold.h"

namespace {

constexpr char Unprintable = '?';

// U+0080 to U+009F are the C1 controls, which a terminal may obey as the
// escape sequences they stand for.
constexpr char32_t FirstPrintableAboveAscii = 0xA0;

}  // namespace

void AppendPrintable(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text[0]);
        if (byte < 0x80) {
            out += byte >= 0x20 && byte < 0x7F ? text[0] : Unprintable;
            text.remove_prefix(1);
            continue;
        }
        // A well-formed C1 character takes two bytes and gives one "?"; a byte that starts no
        // well-formed character gives one "?" and reading resumes at the next byte, so each pass
        // consumes something and the loop ends.
        const Utf8Character character = ReadUtf8Character(text);
        if (character.length == 0) {
            out += Unprintable;
            text.remove_prefix(1);
            continue;
        }
        if (character.codePoint >= FirstPrintableAboveAscii)
            out.append(text.substr(0, character.length));
        else
            out += Unprintable;
        text.remove_prefix(character.length);
    }
}

std::string Printable(std::string_view text) {
    std::string out;
    // The result is never longer than the input, so one reservation is enough.
    out.reserve(text.size());
    AppendPrintable(out, text);
    return out;
}

std::string PrintableLines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        AppendPrintable(out, text.substr(0, end));
        out += '\n';
        text.remove_prefix(end + 1);
    }
    AppendPrintable(out, text);
    return out;
}
