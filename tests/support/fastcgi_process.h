// Runs a program the way a web server runs a FastCGI application: started
// once, with a listening Unix socket as standard input, in a directory of
// the test's choosing, then sent requests over connections to that socket,
// each as records of the FastCGI protocol (written here from the protocol
// itself, so the program's own use of libfcgi is what is tested).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/cgi_process.h"

namespace fastcgi {

inline constexpr unsigned char BeginRequest = 1;
inline constexpr unsigned char AbortRequest = 2;
inline constexpr unsigned char EndRequest = 3;
inline constexpr unsigned char Params = 4;
inline constexpr unsigned char Stdin = 5;
inline constexpr unsigned char Stdout = 6;
inline constexpr unsigned char Stderr = 7;
inline constexpr unsigned char GetValues = 9;
inline constexpr unsigned char GetValuesResult = 10;

inline constexpr int Responder = 1;
inline constexpr int Authorizer = 2;

// One record: header and content (no padding).
std::string Record(unsigned char type, int requestId, const std::string& content);
// Name-value pairs in the protocol's length-prefixed form.
std::string NameValuePairs(const std::map<std::string, std::string>& pairs);
// FCGI_BEGIN_REQUEST for a role, with FCGI_KEEP_CONN when keep is set.
std::string BeginRecord(int requestId, int role = Responder, bool keep = false);
// A whole request: begin, the parameters and their end, the body in records
// of at most 8 KB and its end.
std::string RequestRecords(int requestId, const std::map<std::string, std::string>& parameters,
                           const std::string& body, bool keep = false);

// What came back on a connection.
struct Response {
    std::string stdoutBytes;
    std::string stderrBytes;
    bool ended = false;                      // FCGI_END_REQUEST arrived
    int appStatus = -1;                      // its application status
    int protocolStatus = -1;                 // its protocol status
    std::vector<unsigned char> recordTypes;  // every record, in order
    std::string otherContent;                // the content of records of any other type
};

// Reads records until FCGI_END_REQUEST for requestId, or the connection's
// end. Waits for ever: the program under test answers or closes.
Response ReadResponse(int socket, int requestId);

// A connected socket to path; -1 when the connection failed.
int Connect(const std::filesystem::path& path);
// Writes all of bytes; false when the connection broke.
bool SendAll(int socket, const std::string& bytes);

class Application {
  public:
    // Starts command[0] with the other words as arguments, argv[0] being
    // startedAs (the program's path by default), in directory, with the
    // listening socket directory/fcgi.sock as standard input and standard
    // output and error sent nowhere. With fakeTime, the clock is pinned as
    // RunCgi pins it.
    Application(std::vector<std::string> command, const std::filesystem::path& directory,
                const std::filesystem::path& startedAs = {}, const std::string& fakeTime = {},
                int processes = 1);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    const std::filesystem::path& socket() const { return socket_; }
    pid_t pid() const { return pids_.empty() ? -1 : pids_.front(); }

    // One request on a new connection, as a web server sends it: the
    // request's variables as parameters, the body as FCGI_STDIN. The
    // result's output is the FCGI_STDOUT bytes, its exit code the
    // application status of FCGI_END_REQUEST (-1 when none came).
    CgiResult Send(const std::map<std::string, std::string>& parameters,
                   const std::string& body = {});

    // Sends SIGTERM to every process (and what each started) and waits for
    // each; the wait status of the first.
    int Stop();

  private:
    std::filesystem::path socket_;
    std::vector<pid_t> pids_;
};

// A running program's resident memory in kilobytes (VmRSS).
long ResidentKilobytes(pid_t pid);

}  // namespace fastcgi
