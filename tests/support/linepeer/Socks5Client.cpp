/*
 * Speaks the client half of a SOCKS5 exchange with a proxy on loopback. The convenience call
 * builds the request bytes and passes them to the raw one, which connects, greets, sends and
 * collects the reply in that order. Once connected, the descriptor goes back to the caller on each
 * path, and nothing here closes it.
 */
#include "tests/support/linepeer/Socks5Client.h"

#include "tests/support/linepeer/PeerIo.h"

#include <arpa/inet.h>
#include <sys/socket.h>

namespace linepeer {

std::vector<uint8_t> socks5Request(const std::string &host, uint16_t port, uint8_t command)
{
    std::vector<uint8_t> request = {0x05, command, 0x00};
    in_addr ipv4;
    if (inet_pton(AF_INET, host.c_str(), &ipv4) == 1) {
        request.push_back(0x01);
        const auto *b = (const uint8_t *)&ipv4;
        request.insert(request.end(), b, b + 4);
    } else {
        request.push_back(0x03);
        request.push_back((uint8_t)host.size());
        request.insert(request.end(), host.begin(), host.end());
    }
    request.push_back((uint8_t)(port >> 8));
    request.push_back((uint8_t)(port & 0xff));
    return request;
}

bool socks5Greet(int fd, bool *accepted)
{
    static const uint8_t greeting[3] = {0x05, 0x01, 0x00};
    uint8_t answer[2];
    if (!sendAll(fd, greeting, sizeof(greeting)) || !recvExact(fd, answer, sizeof(answer)))
        return false;
    if (accepted)
        *accepted = answer[0] == 0x05 && answer[1] == 0x00;
    return true;
}

Socks5Result socks5Raw(uint16_t proxyPort, const std::vector<uint8_t> &request, int timeoutMs)
{
    Socks5Result result;
    result.fd = connectLoopback(proxyPort);
    if (result.fd < 0)
        return result;
    setRecvTimeout(result.fd, timeoutMs);
    // Stops only when the exchange itself fails; a proxy that refuses the method leaves `greeted`
    // false and is still sent the request.
    if (!socks5Greet(result.fd, &result.greeted))
        return result;
    if (!sendAll(result.fd, request.data(), request.size()))
        return result;
    uint8_t reply[10];
    size_t got = 0;
    while (got < sizeof(reply)) {
        ssize_t n = recv(result.fd, reply + got, sizeof(reply) - got, 0);
        // Close, error and time-out all end the loop here, and the bytes gathered so far are kept.
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    result.reply.assign(reply, reply + got);
    return result;
}

Socks5Result socks5Connect(uint16_t proxyPort, const std::string &host, uint16_t port, int timeoutMs)
{
    return socks5Raw(proxyPort, socks5Request(host, port), timeoutMs);
}

} // namespace linepeer
