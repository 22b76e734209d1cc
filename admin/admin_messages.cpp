/*
 * Prints one prefixed line per message to standard error and returns the exit code that goes with
 * it, so a command can report and return in one statement.
 */
#include "admin/admin_messages.h"

#include <cstdio>

#include "admin/admin_command.h"

namespace {

void PrintLine(std::string_view text) {
    // A string_view need not end in a null, so the precision bounds what is printed.
    std::fprintf(stderr, "marrowby-admin: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

int ReportUsage(std::string_view synopsis, std::string_view problem) {
    PrintLine(problem);
    std::fprintf(stderr, "usage: marrowby-admin TABLE %.*s\n", static_cast<int>(synopsis.size()),
                 synopsis.data());
    return ExitUsage;
}

int ReportFailure(std::string_view message) {
    PrintLine(message);
    return ExitCouldNot;
}

void ReportNote(std::string_view message) { PrintLine(message); }
