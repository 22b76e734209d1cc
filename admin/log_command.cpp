// marrowby-admin TABLE log [--tail N]: the error log beside the table, one
// entry to a line. The store writes each entry as four lines (date, time,
// the failing file's path, the message), each ended by 0x0A 0x0D.
#include <charconv>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "admin/admin_files.h"
#include "admin/admin_messages.h"
#include "admin/check_commands.h"
#include "admin/table_check.h"

namespace {

constexpr std::string_view LineEnd = "\x0A\x0D";
constexpr std::size_t LinesPerEntry = 4;

// One line of output per entry whatever the log holds: a control byte
// inside a line would break the line or reach the terminal as a command.
void AppendPrintable(std::string& out, std::string_view line) {
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
}

// Gathers whole entries from the log's bytes as they come, handing each
// on as its output line.
class EntryReader {
public:
    explicit EntryReader(std::optional<std::size_t> tail) : tail_(tail) {}

    void Take(std::string_view bytes) {
        pending_ += bytes;
        std::size_t start = 0;
        for (std::size_t end; (end = pending_.find(LineEnd, start)) != std::string::npos; start = end + LineEnd.size()) {
            if (!entry_.empty()) entry_ += ' ';
            AppendPrintable(entry_, std::string_view(pending_).substr(start, end - start));
            if (++lines_ == LinesPerEntry) Emit();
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
            if (kept_.size() == *tail_) kept_.pop_front();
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

std::optional<std::optional<std::size_t>> ReadTail(const AdminInvocation& invocation, int& usage) {
    const auto& words = invocation.arguments;
    if (words.empty()) return std::optional<std::size_t>{};
    if (words[0] != "--tail") {
        usage = ReportUsage(LogSynopsis, "log does not know '" + std::string(words[0]) + "'");
        return std::nullopt;
    }
    if (words.size() != 2) {
        usage = ReportUsage(LogSynopsis, words.size() < 2 ? "--tail needs a number" : "log takes only --tail N");
        return std::nullopt;
    }
    std::size_t count = 0;
    const std::string_view text = words[1];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        usage = ReportUsage(LogSynopsis, "--tail needs a whole number of entries, not '" + std::string(text) + "'");
        return std::nullopt;
    }
    return std::optional<std::size_t>{count};
}

}  // namespace

int LogCommand(const AdminInvocation& invocation) {
    int usage = ExitUsage;
    const auto tail = ReadTail(invocation, usage);
    if (!tail) return usage;
    const std::string path = SiblingPath(invocation.tablePath, ".ERR");
    if (NothingAt(path)) return ExitDone;  // the guestbook has logged no failure yet
    std::string failure;
    const FileHandle log = OpenExistingFile(path, FileAccess::Read, failure);
    if (!log.IsOpen()) return ReportFailure(failure);
    const table_check::FileSource source(log);
    const std::uint64_t size = source.Size();
    EntryReader reader(*tail);
    std::string stretch;
    for (std::uint64_t at = 0; at < size; at += stretch.size()) {
        stretch.resize(static_cast<std::size_t>(std::min<std::uint64_t>(1 << 16, size - at)));
        if (!source.Read(at, stretch)) return ReportFailure("'" + path + "' could not be read");
        reader.Take(stretch);
    }
    if (reader.Finish()) ReportNote("the log ends in an entry cut short, left out above");
    return ExitDone;
}
