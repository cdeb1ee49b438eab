#pragma once

// Small socket and text helpers shared by the engine's modules.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

// Puts the socket into non-blocking mode; 0 or -1.
int utils_set_nonblocking(int fd);
// TCP_NODELAY on (the relay forwards each chunk at once); 0 or -1.
int utils_set_nodelay(int fd);
// Copies at most size - 1 bytes of src and always terminates dst; answers the bytes copied.
size_t utils_copy_text(char *dst, size_t size, const char *src, size_t srcLen);
// When `host` is a dotted IPv4 address, fills *addr (network order) and answers 1, else 0.
// A numeric address needs no resolver: the lookup would give the same address back.
int utils_parse_ipv4(const char *host, uint32_t *addr);
// Resolves host and port for stream sockets (a numeric IPv4 host without the resolver).
// `family` is AF_INET or AF_UNSPEC. Answers 0 and fills addr/len, or getaddrinfo's error code;
// with `quiet` 0 a failure is reported as "getaddrinfo: %s" on standard error.
int utils_resolve(const char *host, const char *port, int family, sockaddr_storage *addr, socklen_t *len,
                  int quiet);
