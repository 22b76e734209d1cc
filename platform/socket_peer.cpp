/*
 * Turns a host in digits into a socket address, trying IPv4 first and then IPv6 in the same
 * storage.
 */
#include "platform/socket_peer.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

#include <string>

bool ReadNumericPeer(const SocketAddress& address, SocketPeer& peer) {
    // inet_pton reads no names, so localhost is swapped for digits first.
    const std::string host = address.host == "localhost" ? "127.0.0.1" : address.host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&peer.storage);
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        // Stored in network byte order: port 80 becomes the bytes 0, 80.
        v4->sin_port = htons(address.port);
        peer.length = sizeof(sockaddr_in);
        peer.family = AF_INET;
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&peer.storage);
    if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        peer.length = sizeof(sockaddr_in6);
        peer.family = AF_INET6;
        return true;
    }
    // Length and family are still as the caller passed them.
    return false;
}
