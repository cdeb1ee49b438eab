#pragma once

// A loopback TCP server that runs a handler for each accepted connection on a thread of its own.
// stop() ends the listener, shuts every open connection down and waits for the handlers.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace linepeer {

class TcpServer {
public:
    using Handler = std::function<void(int fd)>;

    TcpServer() = default;
    ~TcpServer() { stop(); }
    TcpServer(const TcpServer &) = delete;
    TcpServer &operator=(const TcpServer &) = delete;

    // Listens on 127.0.0.1:port (0: any free port). The handler owns nothing: the server closes
    // the connection when the handler returns.
    bool start(Handler handler, uint16_t port = 0);
    void stop();
    uint16_t port() const { return m_port; }
    int accepted() const { return m_accepted; }

private:
    void acceptLoop();

    Handler m_handler;
    int m_listenFd = -1;
    uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::set<int> m_open;
    int m_running = 0;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stopping{false};
};

} // namespace linepeer
