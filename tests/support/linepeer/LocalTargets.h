#pragma once

// Destinations on loopback for engine tests and benchmarks: an echo server, a sink that counts
// and checks what it receives, and a source that sends the test pattern.

#include "tests/support/linepeer/TcpServer.h"

#include <atomic>
#include <cstdint>

namespace linepeer {

// Sends back every byte it receives.
class EchoServer {
public:
    bool start(uint16_t port = 0);
    void stop() { m_server.stop(); }
    uint16_t port() const { return m_server.port(); }
    int accepted() const { return m_server.accepted(); }

private:
    TcpServer m_server;
};

// Reads until the peer closes; counts the bytes and checks them against the test pattern.
class SinkServer {
public:
    bool start(uint16_t port = 0);
    void stop() { m_server.stop(); }
    uint16_t port() const { return m_server.port(); }
    uint64_t received() const { return m_received; }
    uint64_t mismatches() const { return m_mismatches; } // chunks that differed
    int finished() const { return m_finished; } // connections whose peer has closed

private:
    TcpServer m_server;
    std::atomic<uint64_t> m_received{0};
    std::atomic<uint64_t> m_mismatches{0};
    std::atomic<int> m_finished{0};
};

// Sends `bytes` of the test pattern to each connection (0: until the peer closes), then closes.
class SourceServer {
public:
    explicit SourceServer(uint64_t bytes = 0) : m_bytes(bytes) {}
    bool start(uint16_t port = 0);
    void stop() { m_server.stop(); }
    uint16_t port() const { return m_server.port(); }
    uint64_t sent() const { return m_sent; } // bytes handed to the kernel, all connections

private:
    TcpServer m_server;
    uint64_t m_bytes;
    std::atomic<uint64_t> m_sent{0};
};

} // namespace linepeer
