#pragma once

// A blocking SOCKS5 client for tests and benchmarks: greeting, CONNECT, reply.

#include <cstdint>
#include <string>
#include <vector>

namespace linepeer {

struct Socks5Result {
    int fd = -1;                 // the connection, open whatever the reply was (-1 if none)
    bool greeted = false;        // 05 00 arrived
    std::vector<uint8_t> reply;  // the ten reply bytes, or fewer when the proxy closed first
    bool ok() const { return reply.size() == 10 && reply[1] == 0; }
};

// Connects to the proxy at 127.0.0.1:proxyPort and asks for host:port: a dotted IPv4 text is
// sent as an IPv4 address, anything else as a domain name. `timeoutMs` bounds each read.
Socks5Result socks5Connect(uint16_t proxyPort, const std::string &host, uint16_t port, int timeoutMs = 5000);
// The raw form: sends the bytes as they are and reads up to ten reply bytes.
Socks5Result socks5Raw(uint16_t proxyPort, const std::vector<uint8_t> &request, int timeoutMs = 5000);
// Sends the greeting "05 01 00" on an open connection and reads the two-byte answer; true when
// it arrived, with *accepted (when given) telling whether it was "05 00".
bool socks5Greet(int fd, bool *accepted = nullptr);
// The request bytes of a CONNECT (or another command) for host:port.
std::vector<uint8_t> socks5Request(const std::string &host, uint16_t port, uint8_t command = 1);

} // namespace linepeer
