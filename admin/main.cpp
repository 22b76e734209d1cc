// marrowby-admin TABLE COMMAND [OPTIONS] [ARGS]: the operator's tool. The
// command's row in admin/command_table.cpp runs it; this file only finds
// the row, answers --help from the table, and reports what the command
// came to: its message on standard error, its status as the exit status.
#include <unistd.h>

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "admin/admin_command.h"
#include "admin/arguments.h"
#include "admin/command_table.h"
#include "admin/path_reach.h"

namespace {

// Turns the command line into one ToolResult and that into an exit status. main gathers the words
// after the program's name and RunTool sorts them: help and version texts are answered here, a bad
// line becomes a usage error, and the rest goes to the run function of the command found. A
// failure comes back as a result instead of being printed on the spot, so main alone hands it to
// WriteResult and then flushes standard output.
constexpr std::string_view UsageLine =
    "Usage: marrowby-admin TABLE COMMAND [OPTIONS] [ARGS]\n"
    "       marrowby-admin TABLE COMMAND --help\n"
    "       marrowby-admin --help [COMMAND]\n"
    "       marrowby-admin --version\n";

constexpr std::string_view Introduction =
    "\n"
    "The operator's tool of the Marrowby guestbook. TABLE is the guestbook's .DBF\n"
    "file; its error log (.ERR), its block list (.BLK), its held list of the\n"
    "entries awaiting approval (.HLD) with the key of their marks (.KEY.HLD) and\n"
    "its change counts (.LIM) are the files of the same name beside it. The\n"
    "tool works through the guestbook's own store and locks, so it is safe\n"
    "while visitors sign. It never creates a table.\n"
    "\n"
    "Commands:\n";

constexpr std::string_view Closing =
    "\n"
    "Data goes to standard output, messages to standard error. Exit status: 0\n"
    "done; 1 could not do what was asked (a missing or unusable TABLE, an entry\n"
    "number out of range, a lock not obtained in time, problems found); 2 usage\n"
    "error.\n"
    "\n"
    "Run it as the account the web server runs the guestbook as, so the files it\n"
    "writes stay the guestbook's, for instance:\n"
    "  runuser -u www-data -- marrowby-admin /srv/marrowby/cgi-bin/marrowby.DBF list\n";

// Writes by length, since a string_view need not end in a null byte.
void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

ToolResult WriteToolHelp() {
    std::string text(UsageLine);
    text += Introduction;
    for (const AdminCommand& command : AdminCommands()) {
        text += "  ";
        text += command.verb;
        // Lines the summaries up nine characters after the indent: "notify" has six letters and
        // gets three spaces. A verb of nine or more gets one space; without that test the unsigned
        // subtraction would wrap to a huge count.
        text.append(command.verb.size() < 9 ? 9 - command.verb.size() : 1, ' ');
        text += command.summary;
        text += '\n';
    }
    text += Closing;
    Write(stdout, text);
    return ToolResult::Done();
}

ToolResult WriteCommandHelp(const AdminCommand& command) {
    std::string text = "Usage: marrowby-admin TABLE ";
    // The synopsis starts with the verb itself, as notify's does, so only TABLE is put before it.
    text += command.synopsis;
    text += "\n\n";
    text += command.help;
    Write(stdout, text);
    return ToolResult::Done();
}

ToolResult WriteVersion() {
    // The pieces are joined by the compiler, so MARROWBY_VERSION has to be a string literal.
    Write(stdout, "marrowby-admin " MARROWBY_VERSION "\n");
    return ToolResult::Done();
}

// For mistakes found before a command has the line; the text names the tool and shows its general
// usage.
ToolResult ToolUsageError(std::string_view message) {
    std::string text = "marrowby-admin: ";
    text += message;
    text += '\n';
    text += UsageLine;
    text += "(marrowby-admin --help lists the commands)\n";
    return ToolResult::Said(ExitUsage, std::move(text));
}

bool IsHelpWord(std::string_view word) {
    return word == "--help" || word == "-h";
}

// COMMAND --help anywhere among the command's options, before a "--".
bool AsksForHelp(std::span<const std::string_view> arguments) {
    for (std::string_view word : arguments) {
        // Words after "--" belong to the command even when they look like options, so a later
        // "--help" is passed on to it.
        if (word == "--")
            return false;
        if (IsHelpWord(word))
            return true;
    }
    return false;
}

ToolResult RunTool(std::span<const std::string_view> words) {
    if (words.empty())
        return ToolUsageError("no TABLE and COMMAND given");
    if (IsHelpWord(words[0])) {
        if (words.size() == 1)
            return WriteToolHelp();
        const AdminCommand* command = FindAdminCommand(words[1]);
        if (command == nullptr)
            return ToolUsageError("no command " + Quoted(words[1]));
        return WriteCommandHelp(*command);
    }
    if (words[0] == "--version" && words.size() == 1)
        return WriteVersion();
    // Also catches "--version" followed by more words. A table whose name begins with a dash has
    // to be given with a path, as in ./-book.DBF.
    if (words[0].starts_with("-")) {
        return ToolUsageError("unknown option " + std::string(words[0]) + " before TABLE");
    }
    if (words.size() < 2)
        return ToolUsageError("no COMMAND given after TABLE");
    const AdminCommand* command = FindAdminCommand(words[1]);
    if (command == nullptr)
        return ToolUsageError("no command " + Quoted(words[1]));
    // Empty when only TABLE and COMMAND were given: subspan(2) of two words is valid.
    const std::span<const std::string_view> arguments = words.subspan(2);
    if (AsksForHelp(arguments))
        return WriteCommandHelp(*command);
    // The journal names the account that runs the tool.
    const std::string account = AccountName(::geteuid());
    return command->run(AdminInvocation{words[0], arguments, ToolActor{account, "tool"}});
}

}  // namespace

int main(int argc, char** argv) {
    // Views into argv, which lasts as long as the process, so nothing is copied.
    std::vector<std::string_view> words;
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    const int status = WriteResult(RunTool(words));
    // Whatever is still buffered must reach the reader, or the run failed.
    if (std::fflush(stdout) != 0 && status == ExitDone)
        return ExitCouldNot;
    // A failed flush turns only ExitDone into ExitCouldNot; a command that already failed keeps
    // its own status.
    return status;
}
