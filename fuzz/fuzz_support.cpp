/*
 * Sets up the process-wide state that a fuzzed request reads: environ points into a
 * RequestEnvironment, and descriptors 0 and 1 are replaced by a memory file and /dev/null. Scratch
 * files live in a directory made on first use. Checks go through Require, which ends the process
 * by abort when one fails.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

extern char** environ;

namespace fuzzing {

void Fail(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Each call frees the texts of the call before, so views kept from an earlier request are dead
// afterwards.
void RequestEnvironment::Set(std::vector<std::pair<std::string, std::string>> variables) {
    texts_.clear();
    pointers_.clear();
    texts_.reserve(variables.size());
    for (auto& [name, value] : variables) texts_.push_back(name + "=" + value);
    // Pointers are taken only after the last push_back, since a growing vector would move short
    // strings and their characters. The null pointer added next marks the end of environ.
    for (std::string& text : texts_) pointers_.push_back(text.data());
    pointers_.push_back(nullptr);
    // Assigning environ rather than calling setenv: glibc never frees the
    // texts setenv replaces, and a fuzzing run sets millions of them.
    environ = pointers_.data();
}

void SetStandardInput(std::string_view bytes) {
    const int file = ::memfd_create("request-body", MFD_CLOEXEC);
    Require(file >= 0, "memfd_create");
    std::size_t written = 0;
    // One write may take only part of the bytes: if 4 of 10 are taken, the next starts at offset 4
    // with 6 left. An empty body skips the loop and reads as end of file.
    while (written < bytes.size()) {
        const ssize_t put = ::write(file, bytes.data() + written, bytes.size() - written);
        Require(put > 0, "write to the memory file");
        written += static_cast<std::size_t>(put);
    }
    ::lseek(file, 0, SEEK_SET);
    ::dup2(file, STDIN_FILENO);
    ::close(file);
}

void SilenceStandardOutput() {
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Require(nowhere >= 0, "open /dev/null");
    ::dup2(nowhere, STDOUT_FILENO);
    ::close(nowhere);
}

namespace {

class ScratchDirectory {
  public:
    explicit ScratchDirectory(const char* purpose) {
        std::error_code error;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern =
            (base / (std::string("marrowby-fuzz-") + purpose + "-XXXXXX")).string();
        Require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        // mkdtemp has replaced the X characters in place, so pattern now holds the real name.
        path_ = pattern;
    }
    ~ScratchDirectory() {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace

const std::filesystem::path& RunDirectory(const char* purpose) {
    // Built once, so a later call gets the first directory whatever purpose it passes.
    static const ScratchDirectory directory(purpose);
    return directory.path();
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(file.good(), "write a scratch file");
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace fuzzing
