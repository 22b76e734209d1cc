// The moderation page (/marrowby/moderate): the operator's tool's changes
// of entries and of the block list, and its undo, offered to moderators in
// a browser. The web server asks for the moderator's name and password
// before it starts the page (HTTP authentication against the moderators'
// file) and names them in REMOTE_USER; the page acts for nobody else.
//
// Every change is one of the tool's own commands on the table beside this
// program (moderate/tool_run.h), journalled with the moderator's name. A
// change is taken only from a POST of one of the page's own forms: posted
// from this site (request/form_origin.h) and carrying the moderator's token
// (moderate/moderator_token.h). A GET shows the page and changes nothing.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "admin/admin_files.h"
#include "admin/arguments.h"
#include "admin/held_numbers.h"
#include "admin/journal.h"
#include "admin/record_output.h"
#include "admin/record_walk.h"
#include "admin/table_target.h"
#include "moderate/moderation_page.h"
#include "moderate/moderator_token.h"
#include "moderate/tool_run.h"
#include "platform/file_locks.h"
#include "request/cgi_intake.h"
#include "request/form_origin.h"
#include "request/form_values.h"
#include "request/output_stream.h"
#include "store/block_list.h"
#include "store/entry_mark.h"
#include "store/entry_match.h"
#include "store/file_access.h"
#include "store/held_list.h"
#include "store/record_access.h"
#include "store/table.h"
#include "store/table_files.h"
#include "text/ascii_text.h"

namespace {

constexpr std::uint32_t EntriesPerPage = 20;
constexpr std::size_t JournalLinesShown = 20;

std::string_view FormValue(const FormList& form, std::string_view name) {
    const FormPair* pair = FindFormPair(form, name);
    return pair == nullptr ? std::string_view() : pair->valueText();
}

// The guestbook's table lies beside this program: marrowby.DBF in the
// directory the web server started it from.
std::string TablePathBeside(const char* programPath) {
    std::string path = programPath != nullptr ? programPath : "";
    const std::size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    return path + "marrowby" + std::string(beside::Table.extension);
}

// What a row shows of a value: nothing for the "No Entry" of a field left
// empty, as the visitor left it.
std::string Shown(const GuestEntry& stored, std::uint16_t field) {
    const std::string_view value = StoredValue(stored, field);
    return IsEmptyFieldMark(field, value) ? std::string() : std::string(value);
}

ShownEntry RowOf(const GuestEntry& stored, std::uint32_t n, EntryState status, const HashKey* key) {
    ShownEntry entry;
    entry.number = n;
    entry.version = std::to_string(n);
    if (key != nullptr)
        entry.version += Joined({"@", EntryMark(*key, stored)});
    entry.date = Joined({Shown(stored, DateField), " ", Shown(stored, TimeField)});
    entry.name = Shown(stored, NameField);
    for (std::uint16_t field : {CityField, StateField, CountryField}) {
        const std::string part = Shown(stored, field);
        if (part.empty())
            continue;
        if (!entry.place.empty())
            entry.place += ", ";
        entry.place += part;
    }
    entry.comment = Shown(stored, CommentField);
    switch (status) {
        case EntryState::Held:
            entry.state = ShownEntry::State::Held;
            break;
        case EntryState::Live:
            entry.state = ShownEntry::State::Live;
            break;
        case EntryState::Hidden:
            entry.state = ShownEntry::State::Hidden;
            break;
        case EntryState::Deleted:
            entry.state = ShownEntry::State::Deleted;
            break;
    }
    return entry;
}

// Done, or false after the failure's message on standard error, which the
// web server keeps in its error log.
bool Logged(const ToolResult& result) {
    return WriteResult(result) == ExitDone;
}

void ReadEntries(Table& table, std::uint32_t page, ModerationView& view) {
    std::vector<std::uint32_t> held;
    std::map<std::uint32_t, HeldReasons> reasons;
    if (!Logged(ReadHeldNumbers(table, held, &reasons)))
        held.clear();
    // Without the marks' key the rows show no marks, and the key's failure
    // is logged.
    HashKey key{};
    const StoreResult keyRead =
        ReadEntryMarkKey(table, std::chrono::steady_clock::now() + StoreLockWait, key);
    LogFailure(keyRead);
    const bool keyed = static_cast<bool>(keyRead);
    for (std::uint32_t n : held) {
        GuestEntry stored;
        if (n > table.recordCount || !Logged(ReadEntry(table, n, stored)) ||
            StateOf(stored, n, held) != EntryState::Held)
            continue;
        ShownEntry entry = RowOf(stored, n, EntryState::Held, keyed ? &key : nullptr);
        if (const auto found = reasons.find(n); found != reasons.end())
            entry.reasons = HeldReasonsText(found->second);
        view.held.push_back(std::move(entry));
    }
    // The other entries, newest first, a page at a time.
    std::vector<std::uint32_t> others;
    for (std::uint32_t n = table.recordCount; n >= 1; --n)
        if (!std::binary_search(held.begin(), held.end(), n))
            others.push_back(n);
    view.pages = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>((others.size() + EntriesPerPage - 1) / EntriesPerPage));
    view.page = std::clamp<std::uint32_t>(page, 1, view.pages);
    const std::size_t first = static_cast<std::size_t>(view.page - 1) * EntriesPerPage;
    for (std::size_t i = first; i < others.size() && i < first + EntriesPerPage; ++i) {
        GuestEntry stored;
        if (!Logged(ReadEntry(table, others[i], stored)))
            continue;
        view.newest.push_back(RowOf(stored, others[i], RecordState(stored), nullptr));
    }
}

void ReadBlockList(const Table& table, ModerationView& view) {
    const FilePath path = table.files.Path(beside::BlockList);
    std::string content;
    if (ReadBlockListFile(path.data(), content))
        for (std::string_view text : BlockListTexts(content)) view.blocked.emplace_back(text);
}

void ReadJournalLines(const Table& table, ModerationView& view) {
    struct stat status {};
    ::fstat(table.handle.Descriptor(), &status);
    std::vector<JournalLine> lines;
    if (!Logged(ReadJournal(table.files.Path(beside::Journal).data(), status, lines)))
        return;
    const std::map<std::size_t, std::size_t> undone = UndoneLines(lines);
    for (auto line = lines.rbegin();
         line != lines.rend() && view.journal.size() < JournalLinesShown; ++line) {
        ShownJournalLine shown;
        shown.number = line->number;
        shown.time = line->time;
        shown.who = Joined({line->who, " (", line->via, ")"});
        if (line->action == "undo")
            shown.what = Joined({"undo of line ", line->subject});
        else if (line->action == "block-add" || line->action == "block-remove")
            shown.what = Joined(
                {line->action == "block-add" ? "blocked \"" : "unblocked \"", line->subject, "\""});
        else if (line->action == "repair")
            shown.what = "repair of the table";
        else
            shown.what = Joined({line->action, " entry ", line->subject});
        if (const auto found = undone.find(line->number); found != undone.end())
            shown.what += Joined({" (undone by line ", std::to_string(found->second), ")"});
        shown.undoable = UndoRefusal(*line, undone).empty();
        view.journal.push_back(std::move(shown));
    }
}

// The tool's words for the action posted; empty for one the page does not
// offer.
std::vector<std::string> ToolWords(const FormList& form) {
    const std::string_view action = FormValue(form, "ACTION");
    const std::string entry(WithoutTrailingBlanks(FormValue(form, "ENTRY")));
    const std::string text(FormValue(form, "TEXT"));
    const std::string line(FormValue(form, "LINE"));
    // N or N@MARK, as the page writes them.
    const std::string_view number = std::string_view(entry).substr(0, entry.find('@'));
    const bool isNumber = !number.empty() && std::all_of(number.begin(), number.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    if ((action == "approve" || action == "reject" || action == "hide" || action == "restore") &&
        isNumber)
        return {std::string(action), "--", entry};
    if ((action == "block-add" || action == "block-remove") && !text.empty())
        return {"block", action == "block-add" ? "add" : "remove", "--", text};
    if (action == "undo" && !line.empty() &&
        std::all_of(line.begin(), line.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return {"undo", line};
    return {};
}

// What the tool said, for the page: its lines without the tool's name.
std::string Message(const ToolOutcome& outcome) {
    std::string message;
    std::string_view said = outcome.said;
    while (!said.empty()) {
        const std::size_t end = said.find('\n');
        std::string_view line = said.substr(0, end);
        said.remove_prefix(end == std::string_view::npos ? said.size() : end + 1);
        if (line.starts_with("marrowby-admin: "))
            line.remove_prefix(16);
        // An entry's own line (its number right-aligned, then its values)
        // is the tool's data, not its message.
        if (line.empty() || line.starts_with(" ") || line.starts_with("Usage:") ||
            line.starts_with("(marrowby-admin"))
            continue;
        if (!message.empty())
            message += " ";
        message += line;
    }
    if (message.empty())
        message = outcome.status == ExitDone ? "Done." : "Nothing was changed.";
    return message;
}

int Serve(Request& request, const char* programPath) {
    const std::string_view moderator = request.environment[RemoteUser];
    // Whatever the server's configuration: no signed-in moderator, nothing.
    if (moderator.empty()) {
        WriteRefusalPage("403 Forbidden",
                         "No moderator is signed in: the web server must ask for a moderator's "
                         "name and password before this page. Nothing was changed.");
        return 0;
    }
    const std::string tablePath = TablePathBeside(programPath);
    Table table;
    struct stat status {};
    if (::stat(tablePath.c_str(), &status) != 0) {
        WriteRefusalPage({},
                         "The guestbook has no entries yet: its table is made by the first "
                         "visitor who signs. Nothing to moderate.");
        return 0;
    }
    if (!Logged(OpenTargetTable(table, tablePath, TableAccess::Read))) {
        WriteRefusalPage("500 Internal Server Error",
                         "The guestbook's table could not be opened (the web server's error log "
                         "says why). Nothing was changed.");
        return 0;
    }
    const std::optional<std::string> token = ModeratorToken(table, moderator);
    CloseTable(table);
    if (!token) {
        WriteRefusalPage("500 Internal Server Error",
                         "The guestbook's key could not be read. Nothing was changed.");
        return 0;
    }
    ModerationView view;
    view.moderator = moderator;
    view.token = *token;
    std::string message;
    std::string_view refusal;
    const bool posted = EqualsIgnoringAsciiCase(request.environment[RequestMethod], "POST");
    const FormList& form = request.form;
    if (!posted && FindFormPair(form, "ACTION") != nullptr) {
        refusal = "405 Method Not Allowed";
        message = "Changes must be posted from the page's own buttons. Nothing was changed.";
    } else if (posted && !IsPostedFromThisSite(request.origin)) {
        refusal = "403 Forbidden";
        message = "Form Posted From Another Site. Nothing was changed.";
    } else if (posted && !SameToken(FormValue(form, "TOKEN"), *token)) {
        refusal = "403 Forbidden";
        message =
            "This form is not from your copy of the page (or the page is out of date). "
            "Nothing was changed; use the page below.";
    } else if (posted) {
        const std::vector<std::string> words = ToolWords(form);
        if (words.empty()) {
            refusal = "400 Bad Request";
            message = "The page does not offer that. Nothing was changed.";
        } else {
            const ToolOutcome outcome =
                RunToolCommand(tablePath, words, ToolActor{moderator, "page"});
            message = Message(outcome);
            view.failed = outcome.status != ExitDone;
        }
    }
    view.failed = view.failed || !refusal.empty();
    view.message = message;
    if (Logged(OpenTargetTable(table, tablePath, TableAccess::Read))) {
        const std::optional<std::int32_t> page = ReadFormInteger(form, "PAGE");
        ReadEntries(table, page && *page > 0 ? static_cast<std::uint32_t>(*page) : 1, view);
        ReadBlockList(table, view);
        ReadJournalLines(table, view);
        CloseTable(table);
    }
    if (!refusal.empty())
        WriteTemplate("Status: %s\n", {refusal});
    WriteModerationPage(view);
    return 0;
}

}  // namespace

int main(int, char** argv) {
    Request request;
    if (!ReadRequest(request)) {
        WriteRefusalPage("400 Bad Request",
                         "This page answers a browser's GET or POST. Nothing was changed.");
    } else {
        Serve(request, argv[0]);
    }
    ReleaseRequestMemory(request);
    FlushOutput();
    return 0;
}
