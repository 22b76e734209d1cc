/*
 * Turns a guestbook's table, exports, error log and answered pages into plain values a test can
 * compare. The table is read in two ways, in-process through the store and by a Python script
 * whose tab-separated lines are parsed here, and both fill the same TableContents, so their
 * records compare directly with each other and with what StoredRecord predicts. Both script
 * readers run their command through RunAndCollect and hand back its output as the failure text.
 * The log and page checks work only on bytes the caller has already read, and IsRecordPageOf
 * builds on the two page checks before it.
 */
#include "tests/support/table_checks.h"

#include <cstdio>
#include <memory>

#include "store/record_access.h"
#include "store/table.h"

namespace guestbook {

namespace {

// Line feed first, then carriage return: the reverse of the usual CR LF, so the order matters to
// the search in ParseErrorLog.
constexpr std::string_view LogLineEnd = "\x0A\x0D";

std::string TrimmedTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Always gives one part more than there are tabs: "a\t\tb" gives "a", "" and "b", and an empty
// line gives one empty part, so callers may use parts[0] unchecked.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // For the last part tab is npos, and npos - start still reaches past the line's end, so
        // substr takes all that is left.
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return parts;
        start = tab + 1;
    }
}

// Runs the command through the shell and returns what it printed; status is the wait status from
// pclose, 0 only for a clean exit.
std::string RunAndCollect(const std::string& command, int& status) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) {
        // Not 0, so callers take their failure path, here with an empty text.
        status = -1;
        return output;
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe.get())) > 0) output.append(chunk, got);
    // release() hands the stream over, so the unique_ptr does not close it a second time; closing
    // it here is what yields the status.
    status = ::pclose(pipe.release());
    return output;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A single pass that never looks again at what it wrote: "&amp;lt;" becomes "&lt;", not "<". An
// ampersand that starts none of the four references is kept as it is.
std::string Unescaped(std::string_view html) {
    static constexpr std::pair<std::string_view, char> references[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
    std::string text;
    for (std::size_t i = 0; i < html.size();) {
        bool replaced = false;
        for (const auto& [reference, character] : references) {
            if (html.substr(i).starts_with(reference)) {
                text += character;
                i += reference.size();
                replaced = true;
                break;
            }
        }
        if (!replaced)
            text += html[i++];
    }
    return text;
}

}  // namespace

TableContents ReadThroughStore(const std::filesystem::path& directory) {
    TableContents contents;
    static LockWaitAllowance lockWait;
    Table table;
    if (!InitTable(table, (directory / "marrowby").string())) {
        contents.failure = "the scratch path is refused";
        return contents;
    }
    DefineTable(table, table.files);
    if (StoreResult opened = OpenTable(table, lockWait); !opened) {
        contents.failure = opened.Failure();
        return contents;
    }
    // Set before any record is read, so a record that fails later leaves opened true, with failure
    // filled and fewer records than count. A test should look at failure as well.
    contents.opened = true;
    contents.count = table.recordCount;
    GuestEntry entry;
    // The store numbers records from 1.
    for (std::uint32_t n = 1; n <= contents.count; ++n) {
        if (StoreResult read = ReadRecord(table, n, entry); !read) {
            contents.failure = "record " + std::to_string(n) + ": " + std::string(read.Failure());
            // Leaves the loop rather than the function, so the table is still closed below.
            break;
        }
        TableRecord record;
        record.flag = static_cast<char>(entry.deletionFlag);
        for (std::uint16_t i = 0; i < GuestFieldCount; ++i) record.values[i] = FieldValue(entry, i);
        contents.records.push_back(record);
    }
    CloseTable(table);
    return contents;
}

TableContents ReadThroughDbfread(const std::filesystem::path& table) {
    TableContents contents;
    int status = 0;
    const std::string script = std::string(MARROWBY_SOURCE_DIR) + "/tests/support/dbf_records.py";
    // Errors are sent into the same output, so a Python traceback ends up in failure.
    const std::string output = RunAndCollect(
        "/usr/bin/python3 " + ShellQuoted(script) + " " + ShellQuoted(table.string()) + " 2>&1",
        status);
    // The count has to come first; anything printed ahead of it makes the whole read a failure.
    if (status != 0 || !output.starts_with("COUNT ")) {
        contents.failure = output;
        return contents;
    }
    contents.opened = true;
    std::size_t lineStart = 0;
    while (lineStart < output.size()) {
        std::size_t lineEnd = output.find('\n', lineStart);
        // A last line without its newline still counts; lineStart then passes the end and the loop
        // stops.
        if (lineEnd == std::string::npos)
            lineEnd = output.size();
        const std::string line = output.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (line.starts_with("COUNT ")) {
            contents.count = static_cast<std::uint32_t>(std::stoul(line.substr(6)));
            continue;
        }
        const std::vector<std::string> parts = SplitTabs(line);
        TableRecord record;
        // The first part is the flag, and an empty one is kept as a zero byte.
        record.flag = parts[0].empty() ? '\0' : parts[0][0];
        // Part 1 goes to value 0, and so on; missing parts leave their values empty and parts past
        // the fourteenth are dropped.
        for (std::size_t i = 1; i < parts.size() && i <= record.values.size(); ++i)
            record.values[i - 1] = parts[i];
        contents.records.push_back(record);
    }
    return contents;
}

ExportContents ReadExportBack(const std::string& format, const std::filesystem::path& file) {
    ExportContents contents;
    int status = 0;
    const std::string script =
        std::string(MARROWBY_SOURCE_DIR) + "/tests/support/export_records.py";
    const std::string output =
        RunAndCollect("/usr/bin/python3 " + ShellQuoted(script) + " " + ShellQuoted(format) + " " +
                          ShellQuoted(file.string()) + " 2>&1",
                      status);
    if (status != 0) {
        contents.failure = output;
        return contents;
    }
    contents.read = true;
    std::size_t lineStart = 0;
    while (lineStart < output.size()) {
        std::size_t lineEnd = output.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = output.size();
        // Rows keep however many parts the script printed, with no fixed width as in TableRecord.
        contents.rows.push_back(SplitTabs(output.substr(lineStart, lineEnd - lineStart)));
        lineStart = lineEnd + 1;
    }
    return contents;
}

TableRecord StoredRecord(char flag, std::string_view date, std::string_view time,
                         const Entry& entry) {
    TableRecord record;
    record.flag = flag;
    // Must stay in the order of GuestFields from index 2 on, since the loop below pairs each value
    // with its length by position alone.
    const std::array<const std::string*, 12> typed{
        &entry.name,  &entry.address, &entry.city, &entry.state,   &entry.country, &entry.postal,
        &entry.phone, &entry.email,   &entry.fax,  &entry.webPage, &entry.comment, &entry.password};
    record.values[0] = std::string(date);
    record.values[1] = std::string(time);
    for (std::size_t i = 0; i < typed.size(); ++i) {
        // Cut first, then trimmed: in a field of length 4, "ab  c" is cut to "ab  " and ends as
        // "ab". Trimming first would leave the blanks the cut exposes.
        record.values[i + 2] =
            TrimmedTrailingBlanks(typed[i]->substr(0, GuestFields[i + 2].storedLength));
    }
    return record;
}

// An empty log is whole and has no entries. Damage clears whole but does not stop the parsing,
// except at an unended last line, so the entries found are still returned.
ErrorLog ParseErrorLog(std::string_view bytes) {
    ErrorLog log;
    std::vector<std::string> lines;
    std::size_t position = 0;
    while (position < bytes.size()) {
        const std::size_t end = bytes.find(LogLineEnd, position);
        if (end == std::string_view::npos) {
            log.whole = false;  // a line cut off without its end
            break;
        }
        std::string line(bytes.substr(position, end - position));
        // A stray byte can sit inside a line, as the search only stops at the pair: "a\n\n\r"
        // gives the line "a\n".
        if (line.find_first_of("\x0A\x0D") != std::string::npos)
            log.whole = false;
        lines.push_back(line);
        position = end + LogLineEnd.size();
    }
    if (lines.size() % 4 != 0)
        log.whole = false;
    // Only full groups of four become entries: six lines give one entry, and the last two are left
    // out.
    for (std::size_t i = 0; i + 3 < lines.size(); i += 4) {
        log.entries.push_back({lines[i], lines[i + 1], lines[i + 2], lines[i + 3]});
    }
    return log;
}

// Compared byte for byte, so the spelling and capitals here must match what the log holds.
bool IsStoreMessage(std::string_view message) {
    static constexpr std::string_view messages[] = {"Can't Create New File",
                                                    "Can't Append File",
                                                    "File Record Seek Error",
                                                    "File Record Lock Error Has Occured",
                                                    "File Record Unlock Error Has Occured",
                                                    "File Record Read Error",
                                                    "File Record Write Error",
                                                    "File Cache Flush Error Has Occured",
                                                    "InCorrect Database File"};
    for (std::string_view known : messages) {
        if (message == known)
            return true;
    }
    return false;
}

bool IsOneCompletePage(std::string_view output) {
    constexpr std::string_view header = "Content-type: text/html\n\n";
    // The second search starts at 1 to skip the header just matched. The ending with its blank and
    // newline is 16 bytes long, so a first "</BODY></HTML>" at size - 16 means no earlier one
    // exists; ends_with has by then ensured the size is at least 16.
    return output.starts_with(header) && output.find(header, 1) == std::string_view::npos &&
           output.ends_with("</BODY></HTML> \n") &&
           output.find("</BODY></HTML>") == output.size() - 16;
}

std::string StatusLineOf(std::string_view page) {
    // The status line is found by this exact markup, so a change to the banner's layout makes
    // every status read as empty.
    constexpr std::string_view before = "SIZE=5 COLOR=#FFFFFF> \n<CENTER>";
    const std::size_t start = page.find(before);
    if (start == std::string_view::npos)
        return {};
    const std::size_t textStart = start + before.size();
    const std::size_t end = page.find("</CENTER>", textStart);
    if (end == std::string_view::npos)
        return {};
    return Unescaped(page.substr(textStart, end - textStart));
}

bool IsRecordPageOf(std::string_view page, std::string_view name, std::uint32_t record,
                    std::uint32_t count) {
    // The markup on both sides pins the numbers: page 1 of 2 matches neither page 11 of 2 nor page
    // 1 of 20.
    const std::string numbers = "<B>Page #</B> " + std::to_string(record) + " <B> of </B> " +
                                std::to_string(count) + "</CENTER>";
    const std::string nameLine = "<B>Name </B> " + std::string(name) + " </TD>";
    return IsOneCompletePage(page) && StatusLineOf(page) == "Ready" &&
           page.find("<TITLE>Marrowby - Read</TITLE>") != std::string_view::npos &&
           page.find(numbers) != std::string_view::npos &&
           page.find(nameLine) != std::string_view::npos;
}

}  // namespace guestbook
