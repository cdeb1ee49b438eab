#pragma once

// Parsing of the SOCKS5 greeting and request (RFC 1928) as they arrive, possibly in pieces.

#include <cstddef>
#include <cstdint>

// Answers of socks5_parse_request besides a positive length.
enum { SOCKS5_INCOMPLETE = 0, SOCKS5_BAD_COMMAND = -1, SOCKS5_BAD_ADDRESS_TYPE = -2 };

struct socks5_request {
    char host[256];    // a domain name as given, or the dotted text of an IPv4 address
    uint16_t port;     // host order
    size_t addr_off;   // the address header of server type 0 (type byte, address, port) ...
    size_t addr_len;   // ... as received, inside the request
};

// The greeting's length (2 + method count) once `len` bytes hold all of it, else 0.
size_t socks5_greeting_length(const uint8_t *data, size_t len);
// The request's length when it is whole, SOCKS5_INCOMPLETE while bytes are missing, or a
// negative answer as soon as the command (not CONNECT) or address type (not IPv4 or domain
// name) shows that it cannot be served.
int socks5_parse_request(const uint8_t *data, size_t len, socks5_request *request);
