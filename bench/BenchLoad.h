#pragma once

// The loads the benchmark puts on a SOCKS5 proxy (the engine, microsocks) and on the plain
// loopback copy it compares them with. Everything runs on loopback.

#include <cstdint>
#include <sys/types.h>

namespace bench {

struct Throughput {
    double mbPerSecond = 0; // 10^6 bytes per second, all connections together
    bool ok = false;        // every connection got all its bytes
};

// `connections` clients download `bytesPerConnection` each from a source behind the proxy.
Throughput measureDownload(uint16_t proxyPort, int connections, uint64_t bytesPerConnection);
// The harness's own copy: a thread reading 1,500 bytes at a time from a source socket and
// writing them to the client socket, no proxy.
Throughput measurePlainCopy(uint64_t bytes);

struct SetupStats {
    double perSecond = 0;
    double p50us = 0;
    double p99us = 0;
    long count = 0;
    long failures = 0;
};

// Greeting + CONNECT + reply, then close, by `inFlight` clients for `seconds`, towards a
// target that only accepts and discards.
SetupStats measureSetups(uint16_t proxyPort, int inFlight, double seconds);

struct EchoResult {
    bool ok = false;
    double seconds = 0;
    double mbPerSecond = 0; // bytes echoed, all connections
};

// Each of `connections` clients sends `bytes` of the test pattern to an echo server behind the
// proxy while reading the echo, and checks every byte.
EchoResult measureEcho(uint16_t proxyPort, int connections, uint64_t bytes);

// Resident memory of `pid` per connection, in KiB, with `connections` tunnelled connections
// open and idle after a short exchange each (both directions' ciphers started).
double measureIdleMemoryKiB(pid_t pid, uint16_t proxyPort, int connections);

} // namespace bench
