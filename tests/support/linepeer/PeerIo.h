#pragma once

// Blocking and polling socket helpers for the stand-ins and the tests' clients (loopback only).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace linepeer {

// A connected TCP socket to 127.0.0.1:port, or -1.
int connectLoopback(uint16_t port);
// Connects to host:port after resolving it (stand-in targets named by the engine's header).
int connectHost(const std::string &host, uint16_t port);
// A listening socket on 127.0.0.1 (port 0: any free port); -1 on failure.
int listenLoopback(uint16_t port, int backlog = 1024);
uint16_t localPort(int fd);
void setRecvTimeout(int fd, int milliseconds);

bool sendAll(int fd, const void *data, size_t len);
// Reads exactly len bytes; false at end of stream, an error or the receive time-out.
bool recvExact(int fd, void *data, size_t len);
// Reads until the peer closes (or the time-out set on the socket); answers what arrived.
std::string recvUntilClose(int fd, size_t limit = 1 << 20);
// Whether the peer has closed the connection within `milliseconds` (any bytes are dropped).
bool waitForClose(int fd, int milliseconds);

// Changes the bytes of one direction (encipher, decipher); appends its output.
using Transform = std::function<void(const uint8_t *data, size_t len, std::vector<uint8_t> &out)>;

// Relays both ways between a and b, with back-pressure, until either side ends; an empty
// transform passes bytes unchanged. `initialToB` is sent to b first.
void pumpBoth(int a, int b, const Transform &aToB, const Transform &bToA, std::vector<uint8_t> initialToB = {});
// Sends back what arrives on fd, transformed, until the peer ends.
void echoLoop(int fd, const Transform &transform, std::vector<uint8_t> initial = {});

// Runs `body` on a new thread with a small stack, detached.
void startDetached(std::function<void()> body);

// The test streams (sources send them, sinks check them): pseudo-random bytes repeating every
// kPatternPeriod bytes, a length that no chunk or buffer size of the engine divides.
constexpr size_t kPatternPeriod = 65521;
// kPatternPeriod + 65536 bytes, so that any chunk of up to 64 KiB is one copy.
const uint8_t *patternTable();
inline uint8_t patternByte(uint64_t offset)
{
    return patternTable()[offset % kPatternPeriod];
}
// Fills data with the stream's bytes from `offset` on.
void fillPattern(uint8_t *data, size_t len, uint64_t offset);
// Whether data holds the stream's bytes from `offset` on.
bool matchesPattern(const uint8_t *data, size_t len, uint64_t offset);

} // namespace linepeer
