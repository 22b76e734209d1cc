#include "platform/stream_socket.h"

// The Linux side; platform/stream_socket_windows.cpp is the Windows one.
#ifndef _WIN32

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/socket_peer.h"

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The address of a Unix socket is its path; any other is read as digits.
bool ResolvePeer(const SocketAddress& address, SocketPeer& peer) {
    if (!address.host.empty() && address.host.front() == '/') {
        auto* unix = reinterpret_cast<sockaddr_un*>(&peer.storage);
        if (address.host.size() >= sizeof(unix->sun_path))
            return false;
        unix->sun_family = AF_UNIX;
        std::memcpy(unix->sun_path, address.host.c_str(), address.host.size() + 1);
        peer.length = static_cast<socklen_t>(sizeof(sockaddr_un));
        peer.family = AF_UNIX;
        return true;
    }
    return ReadNumericPeer(address, peer);
}

// Waits until fd is ready for events or the deadline passes.
bool AwaitReady(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd waited{fd, events, 0};
        const int ready = ::poll(&waited, 1, static_cast<int>(left.count()) + 1);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

SocketOutcome Connect(int fd, const SocketPeer& peer,
                      std::chrono::steady_clock::time_point deadline) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer.storage), peer.length) == 0)
        return SocketOutcome::Answered;
    if (errno == ECONNREFUSED || errno == ENOENT)
        return SocketOutcome::Refused;
    if (errno != EINPROGRESS && errno != EAGAIN)
        return SocketOutcome::Failed;
    if (!AwaitReady(fd, POLLOUT, deadline))
        return SocketOutcome::NoAnswer;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return SocketOutcome::Failed;
    if (error == 0)
        return SocketOutcome::Answered;
    return error == ECONNREFUSED ? SocketOutcome::Refused : SocketOutcome::Failed;
}

SocketOutcome SendAll(int fd, std::string_view bytes,
                      std::chrono::steady_clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && errno != EAGAIN)
            return SocketOutcome::Failed;
        if (!AwaitReady(fd, POLLOUT, deadline))
            return SocketOutcome::NoAnswer;
    }
    return SocketOutcome::Answered;
}

SocketOutcome ReadToEnd(int fd, std::string& answer, std::size_t limit,
                        std::chrono::steady_clock::time_point deadline) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got == 0)
            return SocketOutcome::Answered;
        if (got > 0) {
            answer.append(buffer.data(), std::min(static_cast<std::size_t>(got),
                                                  limit - std::min(limit, answer.size())));
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return SocketOutcome::Failed;
        if (!AwaitReady(fd, POLLIN, deadline))
            return SocketOutcome::NoAnswer;
    }
}

}  // namespace

SocketOutcome Converse(const SocketAddress& address, std::string_view request, std::string& answer,
                       std::size_t answerLimit, std::chrono::steady_clock::time_point deadline) {
    answer.clear();
    SocketPeer peer;
    if (!ResolvePeer(address, peer))
        return SocketOutcome::Failed;
    const Descriptor socket(::socket(peer.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return SocketOutcome::Failed;
    if (const SocketOutcome connected = Connect(socket.get(), peer, deadline);
        connected != SocketOutcome::Answered)
        return connected;
    if (const SocketOutcome sent = SendAll(socket.get(), request, deadline);
        sent != SocketOutcome::Answered)
        return sent;
    ::shutdown(socket.get(), SHUT_WR);
    return ReadToEnd(socket.get(), answer, answerLimit, deadline);
}

#endif  // not _WIN32
