#include "request/fastcgi_responder.h"

// The Linux side; request/fastcgi_responder_windows.cpp is the Windows one.
#ifndef _WIN32

#include <arpa/inet.h>
#include <fastcgi.h>
#include <fcgiapp.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "request/output_stream.h"

namespace {

// The epoll instance the process waits in, closed when it stops serving.
class FileDescriptor {
  public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return descriptor_; }

  private:
    int descriptor_;
};

// Set by SIGTERM. The handler only notes it: the loop looks at it before it
// waits for the next request, so a request in hand is always finished.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// The body of the request, read from its FCGI_STDIN records.
class FastCgiBody final : public RequestBody {
  public:
    explicit FastCgiBody(FCGX_Stream* in) : in_(in) {}

    std::size_t Read(char* buffer, std::size_t size) override {
        std::size_t got = 0;
        while (got < size) {
            const std::size_t asked = std::min<std::size_t>(size - got, INT_MAX);
            const int n = FCGX_GetStr(buffer + got, static_cast<int>(asked), in_);
            if (n <= 0)
                break;  // the body has ended, or the connection has
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

    // Reads and drops what the request still sends, so that a connection
    // the web server keeps open meets the next request at its start.
    void Drain() {
        std::array<char, 4096> scrap;
        while (FCGX_GetStr(scrap.data(), static_cast<int>(scrap.size()), in_) > 0) {
        }
    }

    // Reads what the request has sent and is already there, without
    // waiting for more; true when that was all of it, up to the end of its
    // body.
    bool ReadToEndWithoutWaiting(int socket) {
        const int flags = ::fcntl(socket, F_GETFL);
        if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0)
            return false;
        std::array<char, 4096> scrap;
        while (FCGX_GetStr(scrap.data(), static_cast<int>(scrap.size()), in_) > 0) {
        }
        // Input that has not come yet leaves an error (EAGAIN) on the stream.
        return FCGX_HasSeenEOF(in_) == EOF && FCGX_GetError(in_) == 0;
    }

  private:
    FCGX_Stream* in_;
};

// A record's header: version, type, request id, content length, padding.
std::array<unsigned char, FCGI_HEADER_LEN> RecordHeader(unsigned char type, int requestId,
                                                        std::size_t contentLength) {
    return {FCGI_VERSION_1,
            type,
            static_cast<unsigned char>((requestId >> 8) & 0xff),
            static_cast<unsigned char>(requestId & 0xff),
            static_cast<unsigned char>((contentLength >> 8) & 0xff),
            static_cast<unsigned char>(contentLength & 0xff),
            0,
            0};
}

// The request's connection as the output stream's destination. The page
// goes out in FCGI_STDOUT records of up to 64 KB each (a record's most), so
// a whole page and the records that end the request leave in one write;
// libfcgi's own stream would cut the page into 8 KB records, one write each.
class FastCgiConnection final : public OutputSink {
  public:
    FastCgiConnection(int socket, int requestId) : socket_(socket), requestId_(requestId) {}

    void Deliver(std::string_view bytes) override { Send(bytes, false, FCGI_REQUEST_COMPLETE); }

    // Sends the rest of the page, the empty FCGI_STDOUT record that ends
    // the stream and FCGI_END_REQUEST with exit status 0.
    void Finish(std::string_view bytes) { Send(bytes, true, FCGI_REQUEST_COMPLETE); }

    // Ends a request of a role this program does not play.
    void Refuse() { Send({}, true, FCGI_UNKNOWN_ROLE); }

    // The web server has gone: the connection is not to be used again.
    bool Failed() const { return failed_; }

  private:
    // The largest content that keeps each record a multiple of 8 bytes.
    static constexpr std::size_t RecordContent = FCGI_MAX_LENGTH & ~std::size_t{7};
    static constexpr std::size_t RecordsPerWrite = 16;

    void Send(std::string_view bytes, bool end, unsigned char protocolStatus) {
        std::array<std::array<unsigned char, FCGI_HEADER_LEN>, RecordsPerWrite> headers;
        std::array<iovec, 2 * RecordsPerWrite + 2> pieces;
        std::array<unsigned char, 2 * FCGI_HEADER_LEN + 8> closing{};
        do {
            std::size_t count = 0;
            std::size_t records = 0;
            while (!bytes.empty() && records < RecordsPerWrite) {
                const std::size_t length = std::min(bytes.size(), RecordContent);
                headers[records] = RecordHeader(FCGI_STDOUT, requestId_, length);
                pieces[count++] = {headers[records].data(), FCGI_HEADER_LEN};
                pieces[count++] = {const_cast<char*>(bytes.data()), length};
                bytes.remove_prefix(length);
                ++records;
            }
            if (bytes.empty() && end) {
                const auto stdoutEnd = RecordHeader(FCGI_STDOUT, requestId_, 0);
                const auto endRequest = RecordHeader(FCGI_END_REQUEST, requestId_, 8);
                std::memcpy(closing.data(), stdoutEnd.data(), FCGI_HEADER_LEN);
                std::memcpy(closing.data() + FCGI_HEADER_LEN, endRequest.data(), FCGI_HEADER_LEN);
                // The body of FCGI_END_REQUEST: the application's exit status
                // (0, four bytes) and the protocol status, then three reserved.
                closing[2 * FCGI_HEADER_LEN + 4] = protocolStatus;
                pieces[count++] = {closing.data(), closing.size()};
            }
            if (count > 0)
                WriteAll(pieces.data(), count);
        } while (!bytes.empty());
    }

    void WriteAll(iovec* pieces, std::size_t count) {
        while (count > 0 && !failed_) {
            const ssize_t written = ::writev(socket_, pieces, static_cast<int>(count));
            if (written < 0) {
                if (errno == EINTR)
                    continue;
                failed_ = true;  // the web server has gone; nobody to tell
                return;
            }
            std::size_t left = static_cast<std::size_t>(written);
            while (count > 0 && left >= pieces->iov_len) {
                left -= pieces->iov_len;
                ++pieces;
                --count;
            }
            if (count > 0) {
                pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
                pieces->iov_len -= left;
            }
        }
    }

    int socket_;
    int requestId_;
    bool failed_ = false;
};

// Answers the request read into request. True when its connection stays
// open for the web server's next request: the server asked to keep it,
// mayKeep allows it and nothing broke; otherwise the connection is closed.
bool Answer(FCGX_Request& request, RequestServer& server, bool mayKeep) {
    FastCgiConnection connection(request.ipcFd, request.requestId);
    FastCgiBody body(request.in);
    if (request.role != FCGI_RESPONDER) {
        connection.Refuse();
    } else {
        const RequestInput input{RequestParameters(request.envp), &body};
        DiscardOutput();
        BindOutput(&connection);
        server.Serve(input);
        connection.Finish(PendingOutput());
        DiscardOutput();
        BindOutput(nullptr);
    }
    // The answer has been written here, so libfcgi's own end of the request
    // (which would write its records once more) is skipped: its streams and
    // parameters are freed, and the connection closed unless the web server
    // keeps it for its next request.
    if (request.keepConnection != 0 && mayKeep && !connection.Failed()) {
        body.Drain();
        FCGX_Free(&request, 0);
        return true;
    }
    // libfcgi closes a connection by shutting down its sending side and
    // then reading until the server closes its end too (for up to two
    // seconds), so that input still unread cannot make the kernel reset the
    // connection before the server has read the answer. The process can
    // take no other request meanwhile. Once everything the server sent has
    // been read, there is nothing left to reset for, and the connection is
    // closed at once.
    if (!connection.Failed() && body.ReadToEndWithoutWaiting(request.ipcFd)) {
        const int socket = request.ipcFd;
        request.ipcFd = -1;
        FCGX_Free(&request, 0);
        ::close(socket);
        return false;
    }
    FCGX_Free(&request, 1);
    return false;
}

// The connections a process has accepted, each with the request last read
// on it (freed once answered). A process serves every connection it holds,
// one request at a time, whichever the next request comes on, so a web
// server that keeps several open (nginx's upstream keepalive) finds each of
// them served, and none waits for a connection another keeps idle.
class Connections {
  public:
    static constexpr int Most = 256;

    Connections() {
        for (FCGX_Request& request : held_) FCGX_InitRequest(&request, NoListeningSocket, 0);
    }
    // Closes the connections as they are: between requests nothing is left
    // unread on them, so there is no waiting for the web server's end.
    ~Connections() {
        for (FCGX_Request& request : held_) {
            FCGX_Free(&request, 0);
            if (request.ipcFd >= 0)
                ::close(request.ipcFd);
        }
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // A place for one more connection, or -1 when all are taken.
    int FreeSlot() const {
        for (int slot = 0; slot < Most; ++slot) {
            if (held_[slot].ipcFd < 0)
                return slot;
        }
        return -1;
    }

    // Holds connection in slot, its first request still to be read.
    void Hold(int slot, int connection) {
        FCGX_InitRequest(&held_[slot], NoListeningSocket, 0);
        held_[slot].ipcFd = connection;
        // libfcgi ends the request before it reads the next one, closing
        // the connection unless it is kept; its first request says whether
        // it is.
        held_[slot].keepConnection = 1;
    }

    FCGX_Request& operator[](int slot) { return held_[slot]; }

  private:
    // A held connection's request never accepts a connection of its own:
    // when its next request cannot be read, libfcgi closes the connection
    // and, with no listening socket to accept on, returns.
    static constexpr int NoListeningSocket = -1;

    std::array<FCGX_Request, Most> held_{};
};

// Whether a connection's peer may send requests: with
// FCGI_WEB_SERVER_ADDRS set (IPv4 addresses separated by commas, as libfcgi
// reads it), an IPv4 peer must be one of them. A Unix socket's peer is
// whoever may open the socket.
bool FromWebServer(const sockaddr_storage& peer) {
    const char* allowed = std::getenv("FCGI_WEB_SERVER_ADDRS");
    if (peer.ss_family != AF_INET || allowed == nullptr || *allowed == '\0')
        return true;
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto& address = reinterpret_cast<const sockaddr_in&>(peer).sin_addr;
    if (::inet_ntop(AF_INET, &address, text.data(), text.size()) == nullptr)
        return false;
    const std::string_view peerText(text.data());
    std::string_view list(allowed);
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (list.substr(0, comma) == peerText)
            return true;
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
    return false;
}

}  // namespace

// What libfcgi's FCGX_OpenSocket calls to turn a host name into an address
// in the statically linked programs (CMakeLists.txt wraps it): they never
// open a socket of their own, and a static glibc would load NSS modules at
// run time for a real lookup, so no host is found.
extern "C" struct hostent* __wrap_gethostbyname(const char*) {
    return nullptr;
}

bool IsStartedAsFastCgiApplication() {
    int listening = 0;
    socklen_t size = sizeof listening;
    return ::getsockopt(FCGI_LISTENSOCK_FILENO, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) ==
               0 &&
           listening != 0;
}

void ServeFastCgiRequests(RequestServer& server) {
    if (FCGX_Init() != 0)
        return;
    auto connections = std::make_unique<Connections>();

    // Several processes may share the listening socket (spawn-fcgi -F):
    // each waits for a connection in epoll_pwait, which wakes one of them
    // for each (EPOLLEXCLUSIVE), and the accept that follows must not block
    // when another process took the connection first, or a SIGTERM could
    // not reach this one until the next visitor came. The same wait
    // watches the connections the process holds, so a connection whose
    // request has not come yet holds up no other. Neither the socket nor a
    // connection is left to a program a request starts.
    const int socketFlags = ::fcntl(FCGI_LISTENSOCK_FILENO, F_GETFL);
    if (socketFlags >= 0)
        (void)::fcntl(FCGI_LISTENSOCK_FILENO, F_SETFL, socketFlags | O_NONBLOCK);
    (void)::fcntl(FCGI_LISTENSOCK_FILENO, F_SETFD, FD_CLOEXEC);
    const FileDescriptor ready(::epoll_create1(EPOLL_CLOEXEC));
    constexpr std::uint64_t Listening = ~std::uint64_t{0};
    // With every slot taken the process takes no more connections (the
    // others sharing the socket do) until one of its own is closed.
    bool listening = false;
    auto listen = [&](bool on) {
        epoll_event event{};
        event.events = EPOLLIN | EPOLLEXCLUSIVE;
        event.data.u64 = Listening;
        if (on != listening && ::epoll_ctl(ready.get(), on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL,
                                           FCGI_LISTENSOCK_FILENO, &event) == 0)
            listening = on;
    };
    if (ready.get() < 0)
        return;
    listen(true);
    if (!listening)
        return;

    // SIGTERM is blocked except while the process waits, which lets it in
    // atomically: it either ends that wait or waits until the next one,
    // never slips in between the look at stopRequested and the wait.
    // During a request it is let in too, with SA_RESTART, so a read or a
    // lock wait goes on and the request is finished.
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    ::sigaction(SIGTERM, &stop, nullptr);
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    sigset_t serving;
    ::sigprocmask(SIG_BLOCK, &terminate, &serving);
    sigdelset(&serving, SIGTERM);

    bool broken = false;
    while (stopRequested == 0 && !broken) {
        bool accepted = false;
        std::array<epoll_event, 16> events;
        const int count = ::epoll_pwait(ready.get(), events.data(), static_cast<int>(events.size()),
                                        -1, &serving);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        ::sigprocmask(SIG_SETMASK, &serving, nullptr);
        for (int i = 0; i < count && stopRequested == 0 && !broken; ++i) {
            if (events[i].data.u64 != Listening) {
                // The next request on a connection, or its end: libfcgi
                // closes a connection whose request cannot be read whole,
                // which also takes it out of the wait.
                FCGX_Request& request = (*connections)[static_cast<int>(events[i].data.u64)];
                if (request.ipcFd >= 0 && FCGX_Accept_r(&request) >= 0)
                    Answer(request, server, true);
                continue;
            }
            // With every slot taken the connection is left to the others.
            const int slot = connections->FreeSlot();
            if (slot < 0)
                continue;
            sockaddr_storage peer{};
            socklen_t size = sizeof peer;
            const int connection = ::accept4(
                FCGI_LISTENSOCK_FILENO, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
            if (connection < 0) {
                // Another process took the connection, or it broke off
                // before it was taken: wait for the next.
                broken = errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                         errno != ECONNABORTED && errno != EPROTO;
                continue;
            }
            epoll_event next{};
            next.events = EPOLLIN;
            next.data.u64 = static_cast<std::uint64_t>(slot);
            if (!FromWebServer(peer) ||
                ::epoll_ctl(ready.get(), EPOLL_CTL_ADD, connection, &next) != 0) {
                ::close(connection);
                continue;
            }
            if (peer.ss_family == AF_INET || peer.ss_family == AF_INET6) {
                const int on = 1;
                (void)::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            }
            connections->Hold(slot, connection);
            // A web server writes its request as soon as it has connected:
            // served now, it keeps this process busy, so that the next new
            // connection wakes another process rather than piling onto this
            // one while it waits.
            pollfd first{connection, POLLIN, 0};
            if (::poll(&first, 1, 0) > 0 && FCGX_Accept_r(&(*connections)[slot]) >= 0)
                Answer((*connections)[slot], server, true);
            // Only a connection that stays open for more requests (or has
            // not said yet) counts for the turn.
            accepted = accepted || (*connections)[slot].ipcFd >= 0;
        }
        ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
        // The processes waiting on the socket are woken in the order they
        // began to watch it: one that took a connection watches it anew,
        // behind the others, so new connections go round the processes.
        if (accepted)
            listen(false);
        listen(connections->FreeSlot() >= 0);
    }
}

#endif  // not _WIN32
