#pragma once

// A light loopback target for connection-rate benchmarks: one thread with epoll accepts every
// connection, reads and drops whatever arrives and closes when the peer does. Unlike the
// thread-per-connection servers it costs almost nothing per connection.

#include <atomic>
#include <cstdint>
#include <thread>

namespace linepeer {

class DiscardServer {
public:
    DiscardServer() = default;
    ~DiscardServer() { stop(); }
    DiscardServer(const DiscardServer &) = delete;
    DiscardServer &operator=(const DiscardServer &) = delete;

    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return m_port; }
    long accepted() const { return m_accepted; }

private:
    void run();

    int m_listenFd = -1;
    int m_epollFd = -1;
    int m_wakeFd = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<long> m_accepted{0};
};

} // namespace linepeer
