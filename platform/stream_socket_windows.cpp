// The Windows side of platform/stream_socket.h, with Winsock: a
// non-blocking socket waited on with select, bounded by the one deadline
// as on Linux. Winsock is started (WSAStartup) for the conversation and
// stopped after it. A Unix socket path is not offered on Windows: such an
// address fails, as an address that cannot be used does.
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/socket_peer.h"
#include "platform/stream_socket.h"

namespace {

class Winsock {
  public:
    Winsock() {
        WSADATA data{};
        started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Winsock() {
        if (started_)
            ::WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    bool Started() const { return started_; }

  private:
    bool started_ = false;
};

class Socket {
  public:
    explicit Socket(SOCKET socket) : socket_(socket) {}
    ~Socket() {
        if (socket_ != INVALID_SOCKET)
            ::closesocket(socket_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return socket_; }

  private:
    SOCKET socket_;
};

// Waits until the socket can be written (writing true) or read, or has
// failed (a refused connect shows there), or the deadline passes.
enum class Readiness { Ready, Failed, TimedOut };

Readiness AwaitReady(SOCKET socket, bool writing, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return Readiness::TimedOut;
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    timeval wait{static_cast<long>(left.count() / 1000000),
                 static_cast<long>(left.count() % 1000000)};
    const int count =
        ::select(0, writing ? nullptr : &ready, writing ? &ready : nullptr, &failed, &wait);
    if (count == 0)
        return Readiness::TimedOut;
    if (count < 0 || FD_ISSET(socket, &failed))
        return Readiness::Failed;
    return Readiness::Ready;
}

SocketOutcome Connect(SOCKET socket, const SocketPeer& peer,
                      std::chrono::steady_clock::time_point deadline) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&peer.storage), peer.length) == 0)
        return SocketOutcome::Answered;
    if (::WSAGetLastError() != WSAEWOULDBLOCK)
        return ::WSAGetLastError() == WSAECONNREFUSED ? SocketOutcome::Refused
                                                      : SocketOutcome::Failed;
    const Readiness readiness = AwaitReady(socket, true, deadline);
    if (readiness == Readiness::TimedOut)
        return SocketOutcome::NoAnswer;
    int error = 0;
    int length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return SocketOutcome::Failed;
    if (readiness == Readiness::Ready && error == 0)
        return SocketOutcome::Answered;
    return error == WSAECONNREFUSED ? SocketOutcome::Refused : SocketOutcome::Failed;
}

SocketOutcome SendAll(SOCKET socket, std::string_view bytes,
                      std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20));
        const int sent = ::send(socket, bytes.data(), chunk, 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return SocketOutcome::Failed;
        const Readiness readiness = AwaitReady(socket, true, deadline);
        if (readiness != Readiness::Ready)
            return readiness == Readiness::TimedOut ? SocketOutcome::NoAnswer
                                                    : SocketOutcome::Failed;
    }
    return SocketOutcome::Answered;
}

SocketOutcome ReadToEnd(SOCKET socket, std::string& answer, std::size_t limit,
                        std::chrono::steady_clock::time_point deadline) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const int got = ::recv(socket, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got == 0)
            return SocketOutcome::Answered;
        if (got > 0) {
            answer.append(buffer.data(), std::min(static_cast<std::size_t>(got),
                                                  limit - std::min(limit, answer.size())));
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return SocketOutcome::Failed;
        const Readiness readiness = AwaitReady(socket, false, deadline);
        if (readiness != Readiness::Ready)
            return readiness == Readiness::TimedOut ? SocketOutcome::NoAnswer
                                                    : SocketOutcome::Failed;
    }
}

}  // namespace

SocketOutcome Converse(const SocketAddress& address, std::string_view request, std::string& answer,
                       std::size_t answerLimit, std::chrono::steady_clock::time_point deadline) {
    answer.clear();
    const Winsock winsock;
    SocketPeer peer;
    if (!winsock.Started() || !ReadNumericPeer(address, peer))
        return SocketOutcome::Failed;
    const Socket socket(::WSASocketW(peer.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_NO_HANDLE_INHERIT));
    if (socket.get() == INVALID_SOCKET)
        return SocketOutcome::Failed;
    u_long nonBlocking = 1;
    if (::ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0)
        return SocketOutcome::Failed;
    if (const SocketOutcome connected = Connect(socket.get(), peer, deadline);
        connected != SocketOutcome::Answered)
        return connected;
    if (const SocketOutcome sent = SendAll(socket.get(), request, deadline);
        sent != SocketOutcome::Answered)
        return sent;
    ::shutdown(socket.get(), SD_SEND);
    return ReadToEnd(socket.get(), answer, answerLimit, deadline);
}

#endif  // _WIN32
