/*
 * Tries the text as IPv4 and then as IPv6, storing the bytes of the form that parses.
 */
#include "platform/address_text.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

AddressFamily ParseAddressText(const char* text, std::array<unsigned char, 16>& binary) {
    // A match here fills 4 bytes and leaves the other 12 as they were.
    if (::inet_pton(AF_INET, text, binary.data()) == 1)
        return AddressFamily::Version4;
    if (::inet_pton(AF_INET6, text, binary.data()) == 1)
        return AddressFamily::Version6;
    return AddressFamily::None;
}
