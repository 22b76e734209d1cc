/*
 * Starts a FastCGI program as child processes that share one listening Unix socket, and speaks the
 * web server's side of the protocol to them. The constructor binds the socket before forking, so a
 * request can connect before the program is ready to accept it. Send then opens a connection,
 * writes the records of one request, reads records back until the end record, and turns them into
 * a CgiResult. The process ids in pids_ link the constructor with Stop, which signals and reaps
 * those processes; the destructor calls Stop and removes the socket file.
 */
#include "tests/support/fastcgi_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace fastcgi {

namespace {

// Takes the first path that can be read; with none, the null makes the constructor leave the
// preload out, and the program runs on the real clock.
const char* LibFakeTime() {
    for (const char* candidate : {"/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                  "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
                                  "/usr/lib/faketime/libfaketime.so.1"}) {
        if (::access(candidate, R_OK) == 0)
            return candidate;
    }
    return nullptr;
}

// One byte holds a length below 128. A longer one takes four, high byte first, with the top bit
// set to tell the two forms apart: 300 is 0x0000012c and goes out as 80 00 01 2c.
void AppendLength(std::string& out, std::size_t length) {
    if (length < 128) {
        out += static_cast<char>(length);
    } else {
        out += static_cast<char>(((length >> 24) & 0x7f) | 0x80);
        out += static_cast<char>((length >> 16) & 0xff);
        out += static_cast<char>((length >> 8) & 0xff);
        out += static_cast<char>(length & 0xff);
    }
}

// A stream socket may hand over fewer bytes than asked, so this reads on until size is reached. An
// end of connection before that is false; a size of zero is true without a read.
bool ReadExactly(int socket, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(socket, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

// The header has two bytes for the length, high byte first, so content must stay within 65535
// bytes; 300 bytes give 1 and 44.
std::string Record(unsigned char type, int requestId, const std::string& content) {
    std::string record;
    record += static_cast<char>(1);
    record += static_cast<char>(type);
    record += static_cast<char>((requestId >> 8) & 0xff);
    record += static_cast<char>(requestId & 0xff);
    record += static_cast<char>((content.size() >> 8) & 0xff);
    record += static_cast<char>(content.size() & 0xff);
    record += '\0';
    record += '\0';
    return record + content;
}

// Both lengths come before both texts: the pair A and xy becomes 1, 2, A, x, y.
std::string NameValuePairs(const std::map<std::string, std::string>& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        AppendLength(out, name.size());
        AppendLength(out, value.size());
        out += name;
        out += value;
    }
    return out;
}

std::string BeginRecord(int requestId, int role, bool keep) {
    std::string body(8, '\0');
    body[0] = static_cast<char>((role >> 8) & 0xff);
    body[1] = static_cast<char>(role & 0xff);
    body[2] = keep ? 1 : 0;
    return Record(BeginRequest, requestId, body);
}

std::string RequestRecords(int requestId, const std::map<std::string, std::string>& parameters,
                           const std::string& body, bool keep) {
    std::string out = BeginRecord(requestId, Responder, keep);
    const std::string pairs = NameValuePairs(parameters);
    // The pairs form one stream cut every 8192 bytes, wherever that falls in a pair, and the empty
    // record marks its end. With no pairs the loop sends nothing and only that end goes out.
    for (std::size_t at = 0; at < pairs.size(); at += 8192)
        out += Record(Params, requestId, pairs.substr(at, 8192));
    out += Record(Params, requestId, "");
    // A body of 20000 bytes goes as 8192, 8192 and 3616, then the empty record.
    for (std::size_t at = 0; at < body.size(); at += 8192)
        out += Record(Stdin, requestId, body.substr(at, 8192));
    out += Record(Stdin, requestId, "");
    return out;
}

Response ReadResponse(int socket, int requestId) {
    Response response;
    for (;;) {
        char header[8];
        if (!ReadExactly(socket, header, sizeof header))
            return response;
        const auto type = static_cast<unsigned char>(header[1]);
        const int id =
            static_cast<unsigned char>(header[2]) << 8 | static_cast<unsigned char>(header[3]);
        const std::size_t length = static_cast<std::size_t>(
            static_cast<unsigned char>(header[4]) << 8 | static_cast<unsigned char>(header[5]));
        const std::size_t padding = static_cast<unsigned char>(header[6]);
        // Padding is read with the content and then cut off; left unread, it would be taken for
        // the next header.
        std::string content(length + padding, '\0');
        if (!ReadExactly(socket, content.data(), content.size()))
            return response;
        content.resize(length);
        response.recordTypes.push_back(type);
        if (type == Stdout) {
            response.stdoutBytes += content;
        } else if (type == Stderr) {
            response.stderrBytes += content;
        } else if (type == EndRequest && id == requestId && content.size() == 8) {
            response.ended = true;
            response.appStatus = static_cast<unsigned char>(content[0]) << 24 |
                                 static_cast<unsigned char>(content[1]) << 16 |
                                 static_cast<unsigned char>(content[2]) << 8 |
                                 static_cast<unsigned char>(content[3]);
            response.protocolStatus = static_cast<unsigned char>(content[4]);
            return response;
        } else {
            // An end record for another request or of another size lands here too, and reading
            // goes on. A GetValuesResult belongs to no request, so no end record would follow it
            // to stop the loop.
            response.otherContent += content;
            if (type == GetValuesResult)
                return response;
        }
    }
}

int Connect(const std::filesystem::path& path) {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool SendAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the test.
        const ssize_t n = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Application::Application(std::vector<std::string> command, const std::filesystem::path& directory,
                         const std::filesystem::path& startedAs, const std::string& fakeTime,
                         int processes)
    : socket_(directory / "fcgi.sock") {
    // bind refuses a path that exists, even a socket file nobody listens on.
    std::filesystem::remove(socket_);
    // Close-on-exec applies to this descriptor but not to the copy dup2 makes on standard input,
    // so the program inherits the socket only there.
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
    if (listening < 0 ||
        ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listening, 64) != 0)
        return;

    std::vector<std::string> environmentText{"TZ=UTC", "PATH=/usr/bin:/bin"};
    if (!fakeTime.empty()) {
        if (const char* library = LibFakeTime(); library != nullptr) {
            environmentText.push_back(std::string("LD_PRELOAD=") + library);
            environmentText.push_back("FAKETIME=" + fakeTime);
            environmentText.push_back("FAKETIME_NO_CACHE=1");
            environmentText.push_back("FAKETIME_DONT_FAKE_MONOTONIC=1");
        }
    }
    // These arrays point into the strings, so environmentText and command must not change from
    // here until execve.
    std::vector<char*> environment;
    for (std::string& text : environmentText) environment.push_back(text.data());
    environment.push_back(nullptr);
    std::string argument0 = startedAs.empty() ? command.front() : startedAs.string();
    std::vector<char*> arguments{argument0.data()};
    for (std::size_t i = 1; i < command.size(); ++i) arguments.push_back(command[i].data());
    arguments.push_back(nullptr);
    const std::string program = command.front();

    ::signal(SIGPIPE, SIG_IGN);
    for (int i = 0; i < processes; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            // A group of its own, so that stopping it reaches a program it
            // starts (the guestbook under strace) and nothing else.
            ::setpgid(0, 0);
            ::dup2(listening, STDIN_FILENO);
            const int nowhere = ::open("/dev/null", O_WRONLY);
            ::dup2(nowhere, STDOUT_FILENO);
            ::dup2(nowhere, STDERR_FILENO);
            ::signal(SIGPIPE, SIG_DFL);
            // The directory changes before execve, so a relative command[0] is looked up from
            // there.
            if (::chdir(directory.c_str()) != 0)
                ::_exit(126);
            if (!fakeTime.empty())
                ClearFakeTimeLeftoversOfThisProcess();
            ::execve(program.c_str(), arguments.data(), environment.data());
            ::_exit(127);
        }
        // Parent and child both set the group, so it exists whichever runs first; Stop signals the
        // group by the negated pid.
        if (child > 0) {
            ::setpgid(child, child);
            pids_.push_back(child);
        }
    }
    ::close(listening);
}

Application::~Application() {
    Stop();
    std::filesystem::remove(socket_);
}

int Application::Stop() {
    int first = -1;
    // Every group gets its signal before the first wait, so the processes can end side by side.
    for (pid_t pid : pids_) ::kill(-pid, SIGTERM);
    for (std::size_t i = 0; i < pids_.size(); ++i) {
        // libfaketime, preloaded for a pinned clock, may wait in a loop of
        // short waits of its own that a signal does not end: a process
        // under it that has not ended after ten seconds is killed.
        int status = 0;
        pid_t ended = 0;
        for (int look = 0; look < 1000 && ended == 0; ++look) {
            ended = ::waitpid(pids_[i], &status, WNOHANG);
            if (ended == 0)
                ::usleep(10000);
        }
        if (ended == 0) {
            ::kill(-pids_[i], SIGKILL);
            status = WaitFor(pids_[i]);
        }
        if (i == 0)
            first = status;
    }
    // With the list empty, a second Stop, such as the destructor's, signals nothing and returns
    // -1.
    pids_.clear();
    return first;
}

CgiResult Application::Send(const std::map<std::string, std::string>& parameters,
                            const std::string& body) {
    CgiResult result;
    const int connection = Connect(socket_);
    if (connection < 0)
        return result;
    if (SendAll(connection, RequestRecords(1, parameters, body))) {
        const Response response = ReadResponse(connection, 1);
        result.output = response.stdoutBytes;
        if (response.ended)
            result.exitCode = response.appStatus;
    }
    ::close(connection);
    return result;
}

// Splits the status file on white space and takes the number after the label; -1 when the file or
// the label is not there.
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string word;
    while (status >> word) {
        if (word == "VmRSS:") {
            long kilobytes = 0;
            status >> kilobytes;
            return kilobytes;
        }
    }
    return -1;
}

}  // namespace fastcgi
