/*
 * Turns journal lines into escaped text and back, appends to and reads the journal file, and tells
 * what a line did and whether it may be undone. AppendJournalLine stamps the time and writes what
 * JournalText makes; ReadJournal loads the whole file and hands it to JournalLines. Writer and
 * reader must keep the same field order and escapes. UndoneLines links undo lines to their targets
 * by line number, and UndoRefusal takes that map.
 */
#include "admin/journal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "admin/arguments.h"
#include "admin/block_list_files.h"

namespace {

// Five text fields and the undo field. JournalText puts a tab after each of the five, so a line
// without undo pairs still splits into six.
constexpr std::size_t FieldCount = 6;

// Blanks separate the undo field's pairs, so there they are escaped too.
enum class Blanks : std::uint8_t { Kept, Escaped };

bool IsKeptAsItIs(unsigned char c, Blanks blanks) {
    if (c == ' ')
        return blanks == Blanks::Kept;
    return c > ' ' && c < 0x7F && c != '%' && c != '=';
}

// A tab (byte 9) becomes %09 and "%" becomes %25. The cast to unsigned matters: a plain char may
// be negative above 0x7F, and the shift would then index outside digits.
void AppendEscaped(std::string& out, std::string_view value, Blanks blanks) {
    constexpr char digits[] = "0123456789ABCDEF";
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsKeptAsItIs(byte, blanks)) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// "%3D" gives 3 * 16 + 13 = 61, the "=". A "%" without two hex digits after it is no error but is
// copied as it stands, as in "5%" or "%zz".
std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexDigit(text[i + 1]);
            const int low = HexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Each separator adds a part, empty ones included: "a,,b" split at commas gives three, an empty
// text gives one. The parts are views into text, which must outlive them.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}

std::string LocalTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(text, length);
}

}  // namespace

// The first pair wins when a key is repeated. The view points into this line's own undo, so it
// must not outlive the line.
std::optional<std::string_view> JournalLine::Undo(std::string_view key) const {
    for (const JournalValue& pair : undo)
        if (pair.key == key)
            return pair.value;
    return std::nullopt;
}

// The number is not written: it is the line's place in the file, counted anew on reading. Pairs
// a="x y" and b="" come out as "a=x%20y b=".
std::string JournalText(const JournalLine& line) {
    std::string out;
    for (const std::string* field :
         {&line.time, &line.who, &line.via, &line.action, &line.subject}) {
        AppendEscaped(out, *field, Blanks::Kept);
        out += '\t';
    }
    bool first = true;
    for (const JournalValue& pair : line.undo) {
        if (!first)
            out += ' ';
        first = false;
        AppendEscaped(out, pair.key, Blanks::Escaped);
        out += '=';
        AppendEscaped(out, pair.value, Blanks::Escaped);
    }
    out += '\n';
    return out;
}

std::vector<JournalLine> JournalLines(std::string_view content) {
    std::vector<JournalLine> lines;
    std::size_t number = 0;
    while (!content.empty()) {
        const std::size_t end = content.find('\n');
        if (end == std::string_view::npos)
            break;  // cut short by a change killed midway
        const std::string_view text = content.substr(0, end);
        content.remove_prefix(end + 1);
        // Counted before the field check: undo lines name their target by this number, so a line
        // passed over must not shift those after it.
        ++number;
        // Split first, unescape after: a tab inside a value is still %09 here and cannot be taken
        // for a separator.
        const std::vector<std::string_view> fields = Split(text, '\t');
        if (fields.size() != FieldCount)
            continue;
        JournalLine line;
        line.number = number;
        line.time = Unescaped(fields[0]);
        line.who = Unescaped(fields[1]);
        line.via = Unescaped(fields[2]);
        line.action = Unescaped(fields[3]);
        line.subject = Unescaped(fields[4]);
        if (!fields[5].empty()) {
            for (std::string_view pair : Split(fields[5], ' ')) {
                // The first "=" is the separator, since one inside a key or value was written as
                // %3D. A pair without any is dropped and the rest kept.
                const std::size_t equals = pair.find('=');
                if (equals == std::string_view::npos)
                    continue;
                line.undo.push_back(
                    {Unescaped(pair.substr(0, equals)), Unescaped(pair.substr(equals + 1))});
            }
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

ToolResult AppendJournalLine(const std::string& path, const struct stat& table, JournalLine line) {
    line.time = LocalTimeText();
    const BlockFiles files{path, table};
    FileHandle journal;
    ToolResult opened;
    // Two attempts at most: when the first finds no file, PlaceOwnFile puts one there and the
    // second opens it. An error other than ENOENT ends the loop at once.
    for (int attempt = 0; attempt < 2 && !journal.IsOpen(); ++attempt) {
        int error = 0;
        opened = OpenOwnFile(files, path, FileWriting::AtEnd, journal, error);
        if (opened || error != ENOENT)
            break;
        if (ToolResult placed = PlaceOwnFile(files, path); !placed)
            return placed;
    }
    if (!journal.IsOpen()) {
        return opened.Then(ToolResult::CouldNot(
            Quoted(path) + " could not be opened: the change is made but not journalled"));
    }
    // One write, so that the kernel appends the line whole at the end.
    const std::string text = JournalText(line);
    // A short write counts as failure and is not continued, as the rest could land behind another
    // process's line. The flush is tried only when the whole line went out.
    const ssize_t put = ::write(journal.Descriptor(), text.data(), text.size());
    const bool written =
        put == static_cast<ssize_t>(text.size()) && ::fdatasync(journal.Descriptor()) == 0;
    const int error = errno;
    (void)journal.Close();  // what was written is flushed already
    if (!written) {
        return ToolResult::CouldNot(Quoted(path) + " could not be written (" +
                                    std::strerror(error) +
                                    "): the change is made but not journalled");
    }
    return ToolResult::Done();
}

ToolResult ReadJournal(const std::string& path, const struct stat& table,
                       std::vector<JournalLine>& lines) {
    const BlockFiles files{path, table};
    int error = 0;
    FileHandle journal;
    ToolResult opened = OpenOwnFile(files, path, FileWriting::Never, journal, error);
    // Tested before opened, so that a missing journal is no error; lines then stays as the caller
    // passed it.
    if (error == ENOENT)
        return ToolResult::Done();
    if (!opened)
        return opened;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(journal.Descriptor(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ToolResult::CouldNot(Quoted(path) + " cannot be read: " + std::strerror(errno));
        if (got == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(got));
    }
    lines = JournalLines(content);
    return ToolResult::Done();
}

std::string DescribedChange(const JournalLine& line) {
    if (line.action == "block-add" || line.action == "block-remove")
        return line.action + " " + Quoted(line.subject);
    if (line.action == "undo")
        return "undo of line " + line.subject;
    if (line.action == "repair")
        return "repair (copy " + Quoted(std::string(line.Undo("copy").value_or(""))) + ")";
    return line.action + " entry " + line.subject;
}

bool IsEntryChange(std::string_view action) {
    return action == "hide" || action == "restore" || action == "approve" || action == "reject";
}

// The subject must be a number to its end: "12x" and an empty one are skipped. When two undo lines
// name the same target, emplace keeps the first.
std::map<std::size_t, std::size_t> UndoneLines(const std::vector<JournalLine>& lines) {
    std::map<std::size_t, std::size_t> undone;
    for (const JournalLine& line : lines) {
        if (line.action != "undo")
            continue;
        char* end = nullptr;
        const unsigned long k = std::strtoul(line.subject.c_str(), &end, 10);
        if (end != line.subject.c_str() && *end == '\0')
            undone.emplace(k, line.number);
    }
    return undone;
}

// The order of the tests decides which reason is given. Only the line and the map are consulted,
// not the present state of the entry or block list.
std::string UndoRefusal(const JournalLine& line, const std::map<std::size_t, std::size_t>& undone) {
    const std::string k = std::to_string(line.number);
    if (line.action == "undo")
        return "line " + k + " is an undo itself; make the change again instead";
    if (const auto found = undone.find(line.number); found != undone.end())
        return "line " + k + " was undone already, by line " + std::to_string(found->second);
    if (line.action == "repair")
        return "line " + k + " is a repair, which is not undone from the journal: its copy " +
               Quoted(std::string(line.Undo("copy").value_or(""))) +
               " holds the table as it was before";
    if (!IsEntryChange(line.action) && line.action != "block-add" && line.action != "block-remove")
        return "line " + k + " holds a change the tool does not know";
    return {};
}
