// The peer of a stream socket conversation, read from an address given as
// digits (or "localhost"): the part the Linux and the Windows sides of
// platform/stream_socket.h share.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <sys/socket.h>
#endif

#include "platform/stream_socket.h"

struct SocketPeer {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = AF_UNSPEC;
};

// Fills peer from an IPv4 or IPv6 address in digits, "localhost" read as
// 127.0.0.1, and the port. Only addresses that need no lookup: a name
// service that hangs would hold the caller past its deadline. False for
// any other host.
bool ReadNumericPeer(const SocketAddress& address, SocketPeer& peer);
