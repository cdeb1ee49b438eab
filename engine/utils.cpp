/*
 * Wraps the socket options, bounded text copy and address lookup in small functions that keep no
 * state of their own. utils_resolve tries utils_parse_ipv4 first and turns to getaddrinfo only
 * when the host or port is not plainly numeric.
 */
#include "engine/utils.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

int utils_set_nonblocking(int fd)
{
    // The current flags are read first because F_SETFL replaces the whole set.
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int utils_set_nodelay(int fd)
{
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

size_t utils_copy_text(char *dst, size_t size, const char *src, size_t srcLen)
{
    // Without this guard size - 1 would wrap to a huge value; nothing is written to dst here.
    if (size == 0)
        return 0;
    // With size 4 and srcLen 10, n is 3 and the terminator takes dst[3].
    size_t n = srcLen < size - 1 ? srcLen : size - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
    return n;
}

int utils_parse_ipv4(const char *host, uint32_t *addr)
{
    in_addr a;
    if (inet_pton(AF_INET, host, &a) != 1)
        return 0;
    *addr = a.s_addr;
    return 1;
}

int utils_resolve(const char *host, const char *port, int family, sockaddr_storage *addr, socklen_t *len,
                  int quiet)
{
    uint32_t ipv4;
    char *end = nullptr;
    long portNumber = strtol(port, &end, 10);
    // The whole port text must be a number: "80" passes, while "http", "80x" or an empty text goes
    // on to getaddrinfo.
    if (utils_parse_ipv4(host, &ipv4) && end != port && *end == '\0' && portNumber >= 0 && portNumber <= 65535) {
        sockaddr_in *in = (sockaddr_in *)addr;
        memset(addr, 0, sizeof(*addr));
        in->sin_family = AF_INET;
        in->sin_addr.s_addr = ipv4;
        in->sin_port = htons((uint16_t)portNumber);
        *len = sizeof(sockaddr_in);
        return 0;
    }

    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    int rc = getaddrinfo(host, port, &hints, &result);
    if (rc != 0) {
        if (!quiet)
            fprintf(stderr, "getaddrinfo: %s\n", gai_strerror(rc));
        return rc;
    }
    // Only the first result is used, and it must be copied before freeaddrinfo releases the list.
    memcpy(addr, result->ai_addr, result->ai_addrlen);
    *len = result->ai_addrlen;
    freeaddrinfo(result);
    return 0;
}
