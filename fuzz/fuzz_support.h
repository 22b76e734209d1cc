// What the fuzz targets share: handing a request to the program's own intake
// the way a web server does (environment and standard input), and a private
// directory for the table and the error log, in memory where the system
// offers one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzzing {

// Stops the fuzzer with a crash report: a result that breaks one of the
// program's promises is as much a finding as a memory error.
[[noreturn]] void Fail(const char* what);
inline void Require(bool holds, const char* what) {
    if (!holds)
        Fail(what);
}

// Replaces the process environment with exactly these variables. The texts
// live in the object; ReadRequest keeps views of them, so it must outlive
// the request it describes.
class RequestEnvironment {
  public:
    void Set(std::vector<std::pair<std::string, std::string>> variables);

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

// Makes standard input read exactly these bytes (a memory file, so a body of
// any size and with any bytes fits).
void SetStandardInput(std::string_view bytes);

// Page output goes nowhere: the targets look at results and files.
void SilenceStandardOutput();

// A fresh directory for the whole fuzzing run, under /dev/shm when it is
// there (the store flushes every write, which costs nothing in memory).
// Removed when the fuzzer exits normally; left behind after a crash.
const std::filesystem::path& RunDirectory(const char* purpose);

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

}  // namespace fuzzing
