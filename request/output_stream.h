// The program's output stream: every byte of a page leaves through here.
//
// A page is collected in one buffer and handed to standard output with as few
// write calls as its size allows (one for every page the guestbook writes), so
// the web server never sees a half page from a run that is still working.
//
// Page templates are printf-style texts kept exactly as the pages are laid
// out: "%s" inserts a text, "%i" a decimal number, "%%" writes one percent
// sign, and "%c" writes the template's fixed character (a double quote for
// every guestbook page, a line feed for the echo page) without taking an
// argument. Text that comes from a request or from the table is passed as
// Escaped{...} and leaves with & < > " replaced by their character references.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// Text from a request or the table; written HTML-escaped.
struct Escaped {
    std::string_view text;
};

// One argument of a page template: a fixed text, an escaped text or a number.
class TemplateArgument {
  public:
    enum class Kind : std::uint8_t { Text, EscapedText, Number };

    TemplateArgument(std::string_view text) : kind_(Kind::Text), text_(text) {}
    TemplateArgument(const char* text) : kind_(Kind::Text), text_(text) {}
    TemplateArgument(Escaped escaped) : kind_(Kind::EscapedText), text_(escaped.text) {}
    // Numbers are printed as "%i" prints a 32-bit int: an unsigned record
    // number is shown as the signed value of the same bits.
    template <std::integral Number>
    TemplateArgument(Number number)
        : kind_(Kind::Number), number_(static_cast<std::int32_t>(number)) {}

    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    std::int32_t number() const { return number_; }

  private:
    Kind kind_;
    std::string_view text_{};
    std::int32_t number_ = 0;
};

inline constexpr char DoubleQuote = '"';
inline constexpr char LineFeed = '\n';

// Writes a template whose "%c" stands for a double quote.
void WriteTemplate(std::string_view pageTemplate,
                   std::initializer_list<TemplateArgument> arguments = {});

// Writes a template whose "%c" stands for the given character.
void WriteTemplateWith(char percentCCharacter, std::string_view pageTemplate,
                       std::initializer_list<TemplateArgument> arguments);

void WriteText(std::string_view text);
void WriteEscapedText(std::string_view text);

// Appends the HTML-escaped form of text to out, which must hold
// 6 * text.size() bytes; returns the number of bytes written.
std::size_t EscapeHtml(std::string_view text, char* out);

// Where a page's bytes go when they leave the buffer. Unbound, they go to
// standard output, as a CGI run's do; a FastCGI request binds its own
// connection for as long as it is served.
class OutputSink {
  public:
    virtual void Deliver(std::string_view bytes) = 0;

  protected:
    ~OutputSink() = default;
};

// Sends what leaves the buffer to sink from now on; nullptr for standard
// output again.
void BindOutput(OutputSink* sink);

// What has been collected and not yet delivered: the whole page, for any
// page that fits the buffer. DiscardOutput empties it.
std::string_view PendingOutput();

// Drops what has been collected and not yet handed to standard output, so a
// run that has to give up on a half-written page can write another instead.
void DiscardOutput();

// Hands everything collected so far to the output's destination. Called once, at the
// end of a run; a page larger than the buffer is flushed on the way.
void FlushOutput();
