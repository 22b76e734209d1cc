// The program's own path, from which the table and the files beside it are
// named.
//
//  - Linux: argv[0] as the web server passed it; every server passes the
//    path it started the program under.
//  - Windows: GetModuleFileNameA, the full path of the running .exe with its
//    drive letter and backslashes (C:\inetpub\marrowby\marrowby.exe).
//    argv[0] is whatever the server put first on the command line, which
//    IIS need not make a full path; argv[0] is used only when the module's
//    own name cannot be had.
#pragma once

#include <string>

[[nodiscard]] std::string ProgramFilePath(const char* argumentZero);
