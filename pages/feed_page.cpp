/*
 * Builds an Atom document in memory and writes the HTTP answers for the feed's address. Text from
 * the table goes through XmlText first and then into a template through Fill, which escapes
 * nothing itself. BuildFeedDocument returns the whole document as one string, which WriteFeed
 * sends after its header lines. Each writer ends its own header, so a request takes just one of
 * them.
 */
#include "pages/feed_page.h"

#include "request/instance_config.h"
#include "request/output_stream.h"

namespace {

// XML 1.0 takes no control byte but tab, line feed and carriage return,
// and the document declares UTF-8: whatever the table holds, only
// printable ASCII (what the guestbook stores) and line feeds go in, and
// any other byte becomes "?". Then & < > " as character references, as
// the output module writes them into HTML, which XML reads alike.
std::string XmlText(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\n' || (byte >= 0x20 && byte < 0x7F))
            text += c;
        else
            text += '?';
    }
    // Leaves room for six bytes per input byte, the length of the named reference for a double
    // quote; the count EscapeHtml returns then cuts off the unused end.
    std::string escaped(6 * text.size(), '\0');
    escaped.resize(EscapeHtml(text, escaped.data()));
    return escaped;
}

// Fill reads a percent sign here as the edge of a word, so literal text added to a template must
// not contain one.
constexpr std::string_view FeedHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<feed xmlns=\"http://www.w3.org/2005/Atom\">\n"
    "  <title>%TITLE% guestbook</title>\n"
    "  <subtitle>The newest entries</subtitle>\n"
    "  <id>%BASE%/marrowby/feed.atom</id>\n"
    "  <link rel=\"self\" type=\"application/atom+xml\" href=\"%BASE%/marrowby/feed.atom\"/>\n"
    "  <link rel=\"alternate\" type=\"text/html\" href=\"%BASE%/marrowby/marrowby.exe?\"/>\n"
    "  <updated>%UPDATED%</updated>\n"
    "  <author><name>%TITLE%</name></author>\n"
    "  <generator>%TITLE%</generator>\n";

constexpr std::string_view FeedEntryTemplate =
    "  <entry>\n"
    "    <title type=\"text\">%NAME%</title>\n"
    "    <id>%LINK%</id>\n"
    "    <link rel=\"alternate\" type=\"text/html\" href=\"%LINK%\"/>\n"
    "    <updated>%UPDATED%</updated>\n"
    "    <author><name>%NAME%</name></author>\n"
    "    <summary type=\"text\">%SUMMARY%</summary>\n"
    "    <content type=\"text\">%COMMENT%</content>\n"
    "  </entry>\n";

constexpr std::string_view FeedTail = "</feed>\n";

// template with each %WORD% replaced by its (already escaped) value.
std::string Fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
    std::string out;
    while (!text.empty()) {
        const std::size_t start = text.find('%');
        const std::size_t end = start == std::string_view::npos ? start : text.find('%', start + 1);
        if (end == std::string_view::npos) {
            out += text;
            break;
        }
        out += text.substr(0, start);
        const std::string_view word = text.substr(start + 1, end - start - 1);
        // A word that is not in values is dropped silently, so a misspelt one leaves a gap in the
        // document.
        for (const auto& [name, value] : values) {
            if (name == word)
                out += value;
        }
        // Only the template is scanned, not what was put in for a word, so a comment holding
        // %NAME% stays as typed.
        text.remove_prefix(end + 1);
    }
    return out;
}

std::string EntrySummary(const FeedEntry& entry) {
    std::string summary;
    if (!entry.place.empty()) {
        summary += "From ";
        summary += entry.place;
    }
    if (!entry.webPage.empty()) {
        if (!summary.empty())
            summary += '\n';
        summary += "Web page: ";
        summary += entry.webPage;
    }
    return summary;
}

}  // namespace

std::string BuildFeedDocument(std::string_view base, std::string_view updated,
                              std::span<const FeedEntry> entries) {
    const std::string title = XmlText(ProductTitle);
    const std::string site = XmlText(base);
    std::string document =
        Fill(FeedHead, {{"TITLE", title}, {"BASE", site}, {"UPDATED", XmlText(updated)}});
    for (const FeedEntry& entry : entries) {
        // The ampersands are already references because link goes into Fill without XmlText;
        // escaping it again would double them. The same string, ending in RECORD=12 for entry 12,
        // is the entry's id and its href.
        const std::string link = site +
                                 "/marrowby/marrowby.exe?FILEBASE=MARROWBY&amp;"
                                 "FUNCTION=READGOTO&amp;RECORD=" +
                                 std::to_string(entry.number);
        // The list holds views of temporary strings from XmlText, which live until this statement
        // ends; Fill copies them into its result before that.
        document += Fill(FeedEntryTemplate, {{"NAME", XmlText(entry.name)},
                                             {"LINK", link},
                                             {"UPDATED", XmlText(entry.updated)},
                                             {"SUMMARY", XmlText(EntrySummary(entry))},
                                             {"COMMENT", XmlText(entry.comment)}});
    }
    document += FeedTail;
    return document;
}

void WriteFeed(std::string_view document, std::string_view entityTag, std::string_view lastModified,
               bool withBody) {
    WriteText("Content-Type: application/atom+xml; charset=utf-8\n");
    WriteTemplateWith('\n', "ETag: %s%cLast-Modified: %s%c", {entityTag, lastModified});
    // The second line feed ends the header, so a new header line has to go before it. With
    // no-cache a client may keep the feed but must check it with the validators before reuse.
    WriteText("Cache-Control: no-cache\n\n");
    if (withBody)
        WriteText(document);
}

void WriteFeedNotModified(std::string_view entityTag, std::string_view lastModified) {
    WriteText("Status: 304 Not Modified\n");
    WriteTemplateWith('\n', "ETag: %s%cLast-Modified: %s%c", {entityTag, lastModified});
    WriteText("Cache-Control: no-cache\n\n");
}

void WriteFeedMethodRefused() {
    WriteText(
        "Status: 405 Method Not Allowed\nAllow: GET, HEAD\n"
        "Content-Type: text/plain; charset=utf-8\n\nThe feed is read with GET.\n");
}

void WriteFeedUnavailable(std::string_view message) {
    WriteText("Status: 503 Service Unavailable\nContent-Type: text/plain; charset=utf-8\n\n");
    WriteText(message);
    WriteText("\n");
}
