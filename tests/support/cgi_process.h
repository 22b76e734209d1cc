// Runs a program the way a web server runs a CGI program: a fresh process
// with exactly the given environment, the request body on standard input, and
// the program started under a path of the test's choosing, so the table and
// the error log land in the test's own directory.
#pragma once

#include <filesystem>
#include <map>
#include <string>

struct CgiResult {
    std::string output;  // everything written to standard output
    int exitCode = -1;   // -1 when the program did not exit normally
    int signal = 0;      // the signal that ended it, if one did
};

struct CgiRequest {
    std::filesystem::path program;    // the binary to run
    std::filesystem::path startedAs;  // argv[0]; defaults to program
    std::map<std::string, std::string> environment;
    std::string body;                        // written to standard input
    std::filesystem::path workingDirectory;  // defaults to the test's own
    // Pins the clock through libfaketime when set, e.g. "2026-07-04 09:05:30".
    std::string fakeTime;
    // The visitor has gone before the page is written: standard output is a
    // pipe whose reading end is already closed, and SIGPIPE has its default
    // action, as a web server may leave it. The result's output stays empty.
    bool readerGone = false;
};

CgiResult RunCgi(const CgiRequest& request);

// libfaketime keeps a shared-memory segment and a semaphore named after each
// process id and removes them at exit; a run that is killed leaves them
// behind, and a later process given the same id then fails at start-up.
// Call this in a forked child right before execve (it only unlinks, so it
// is safe after fork); it clears whatever an earlier holder of the id left.
void ClearFakeTimeLeftoversOfThisProcess();

// When MARROWBY_WINDOWS_PROGRAMS names the Windows build's directory
// (tests/wine.cmake sets it), the programs below are its marrowby.exe and
// echostats.exe, and RunCgi starts them under Wine (wine64, with the
// WINEPREFIX the environment gives): a program started as DIR/marrowby is
// run as DIR/marrowby.exe, a link to the Windows program made there, so its
// table lands in DIR as on Linux.
bool UnderWine();

// Now and then Wine's loader cannot map its shared user data where Windows
// keeps it, something else of the starting process having landed there,
// and ends with exit code 1 before the program has run at all. The Wine
// runs keep Wine's own messages off except the loader's errors
// (WineDebugSetting), and a run whose standard error shows one of those
// (WineCouldNotStart) is started again, a few times at most: nothing of
// the program ran, so nothing changed.
const char* WineDebugSetting();
bool WineCouldNotStart(const std::string& errors);
inline constexpr int WineStartAttempts = 4;

// A path as the program under test names it in what it writes (the error
// log's path line): as it is on Linux, and under Wine as Windows sees it
// through Wine's drive Z: (Z:\tmp\...\marrowby.DBF).
std::string PathAsProgramSees(const std::filesystem::path& path);

// Whether the permission bits of a file the program created give it to
// the account that ran the program alone: 0600 on Linux. Under Wine the
// Windows build's one-entry DACL (the token user's full access) is turned
// into Unix bits by Wine, which gives the file's group whatever it gives a
// SID of the running token, less the umask; nobody else gets any.
bool CreatedForOwnerOnly(unsigned int mode);

// Paths of the built programs, as CMake passes them to the tests. The tests
// run the dynamically linked twins of the programs (the same objects), since
// the preloaded libfaketime that fakeTime relies on reaches no statically
// linked program; the shipped ones are statically linked by default.
std::filesystem::path MarrowbyProgram();
// The Linux build's guestbook (its dynamically linked twin), whatever the
// suite is pointed at.
std::filesystem::path LinuxMarrowbyProgram();
std::filesystem::path EchostatsProgram();
std::filesystem::path ShippedMarrowbyProgram();
std::filesystem::path ShippedEchostatsProgram();

// A fresh empty directory under the system's temporary directory, removed
// with the object.
class ScratchDirectory {
  public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Reads a whole file as bytes; empty when it does not exist.
std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Url-encodes a value for form data the way a browser does.
std::string UrlEncode(const std::string& text);
