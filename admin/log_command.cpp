// marrowby-admin TABLE log [--tail N]: the error log beside the table, one
// entry to a line. The store writes each entry as four lines (date, time,
// the failing file's path, the message), each ended by 0x0A 0x0D.
#include <array>
#include <charconv>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/command_entries.h"
#include "admin/printable_text.h"
#include "admin/table_check.h"
#include "store/table.h"

namespace {

constexpr std::string_view LineEnd = "\x0A\x0D";
constexpr std::size_t LinesPerEntry = 4;

// Gathers whole entries from the log's bytes as they come, handing each
// on as its output line.
class EntryReader {
  public:
    explicit EntryReader(std::optional<std::size_t> tail) : tail_(tail) {}

    void Take(std::string_view bytes) {
        pending_ += bytes;
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find(LineEnd, start)) != std::string::npos;
             start = end + LineEnd.size()) {
            if (!entry_.empty())
                entry_ += ' ';
            // One line of output per entry whatever the log holds: a
            // control byte would break the line or reach the terminal.
            AppendPrintable(entry_, std::string_view(pending_).substr(start, end - start));
            if (++lines_ == LinesPerEntry)
                Emit();
        }
        pending_.erase(0, start);
    }

    // Prints the entries kept for --tail; true when the log ends in an
    // entry cut short, as a run killed while logging may leave it.
    bool Finish() {
        for (const std::string& line : kept_) std::fprintf(stdout, "%s\n", line.c_str());
        return lines_ > 0 || !pending_.empty();
    }

  private:
    void Emit() {
        if (!tail_) {
            std::fprintf(stdout, "%s\n", entry_.c_str());
        } else if (*tail_ > 0) {
            if (kept_.size() == *tail_)
                kept_.pop_front();
            kept_.push_back(entry_);
        }
        entry_.clear();
        lines_ = 0;
    }

    std::optional<std::size_t> tail_;
    std::deque<std::string> kept_;
    std::string pending_;
    std::string entry_;
    std::size_t lines_ = 0;
};

constexpr std::array<OptionRule, 1> LogOptions{{{"--tail", true}}};

// --tail's count, or none for the whole log; a usage error otherwise.
ToolResult ReadTail(const AdminInvocation& invocation, std::optional<std::size_t>& tail) {
    ParsedArguments parsed;
    if (ToolResult read = ParseArguments("log", invocation.arguments, LogOptions, parsed); !read)
        return read;
    if (!parsed.words.empty()) {
        return ToolResult::UsageError("log", "takes no arguments, not " + Quoted(parsed.words[0]));
    }
    const std::optional<std::string_view> text = parsed.Value("--tail");
    if (!text)
        return ToolResult::Done();
    std::size_t count = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), count);
    if (text->empty() || error != std::errc() || end != text->data() + text->size()) {
        return ToolResult::UsageError("log",
                                      "--tail needs a number of entries, not " + Quoted(*text));
    }
    tail = count;
    return ToolResult::Done();
}

// The error log the guestbook keeps beside the table: the same name with
// the extension .ERR.
ToolResult ErrorLogPath(std::string_view tablePath, std::string& path) {
    const TableFiles files = TableFiles::OfTable(tablePath);
    if (!files.NamesFiles()) {
        return ToolResult::CouldNot(Quoted(tablePath) +
                                    " is a longer path than the guestbook's files may have");
    }
    path = files.Path(beside::ErrorLog).data();
    return ToolResult::Done();
}

ToolResult LogCommand(const AdminInvocation& invocation) {
    std::optional<std::size_t> tail;
    if (ToolResult read = ReadTail(invocation, tail); !read)
        return read;
    if (ToolResult checked = CheckTableTarget(invocation.tablePath, TableAccess::Read); !checked)
        return checked;
    std::string path;
    if (ToolResult named = ErrorLogPath(invocation.tablePath, path); !named)
        return named;
    if (NothingAt(path))
        return ToolResult::Done();  // the guestbook has logged no failure yet
    std::string failure;
    const FileHandle log = OpenRegularFile(path, failure);
    if (!log.IsOpen()) {
        return ToolResult::CouldNot(failure);
    }
    const table_check::FileSource source(log);
    const std::uint64_t size = source.Size();
    EntryReader reader(tail);
    std::string stretch;
    for (std::uint64_t at = 0; at < size; at += stretch.size()) {
        stretch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 16, size - at)));
        if (!source.Read(at, stretch)) {
            return ToolResult::CouldNot(Quoted(path) + " could not be read");
        }
        reader.Take(stretch);
    }
    if (reader.Finish())
        return ToolResult::Note("the log ends in an entry cut short, left out above");
    return ToolResult::Done();
}

}  // namespace

const AdminCommand LogCommandEntry{
    "log", LogCommand, "log [--tail N]", "show the error log's entries",
    "Prints the entries of the error log beside the table (the .ERR file of the\n"
    "same name), one to a line: date, time, file and message, separated by\n"
    "blanks, oldest first. --tail N prints only the last N. No log means no\n"
    "entries.\n"};
