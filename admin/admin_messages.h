// Messages to the operator on standard error, and the exit codes they go
// with.
#pragma once

#include <string_view>

// "marrowby-admin: <problem>" and the command's usage line; ExitUsage.
int ReportUsage(std::string_view synopsis, std::string_view problem);

// "marrowby-admin: <message>"; ExitCouldNot.
int ReportFailure(std::string_view message);

// "marrowby-admin: <message>", as information; no exit code.
void ReportNote(std::string_view message);
