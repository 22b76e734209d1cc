// A conversation with a local service over a stream socket (TCP, or a Unix
// socket named by a path), bounded as a whole by one deadline: connecting,
// sending the request and reading the answer to its end all stop there,
// so a service that accepts and then says nothing costs the caller that
// long and no longer. The descriptor is non-blocking and waited on with
// poll(2); SIGPIPE is not raised for a peer that went away (MSG_NOSIGNAL).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

enum class SocketOutcome : std::uint8_t {
    Answered,  // the whole answer, up to the peer's close, was read
    Refused,   // nothing listens there (ECONNREFUSED, or no such socket)
    NoAnswer,  // the deadline passed first
    Failed,    // any other failure: a bad address, a reset, a full table
};

// Where to talk to: an IPv4 or IPv6 address given as digits, or "localhost",
// and a port; or, for a path starting with "/", a Unix socket.
struct SocketAddress {
    std::string host;  // or the socket's path
    std::uint16_t port = 0;
};

// Connects to address, sends request, shuts the sending side and reads
// into answer until the peer closes, all before deadline. At most
// answerLimit bytes are kept.
SocketOutcome Converse(const SocketAddress& address, std::string_view request, std::string& answer,
                       std::size_t answerLimit, std::chrono::steady_clock::time_point deadline);
