/*
 * Accepts loopback connections on one thread and runs the handler for each on a detached thread.
 * Since those threads cannot be joined, stop() relies on the mutex-guarded descriptor set and
 * running count to reach them and wait for them.
 */
#include "tests/support/linepeer/TcpServer.h"

#include "tests/support/linepeer/PeerIo.h"

#include <sys/socket.h>
#include <unistd.h>

namespace linepeer {

bool TcpServer::start(Handler handler, uint16_t port)
{
    m_handler = std::move(handler);
    m_listenFd = listenLoopback(port);
    if (m_listenFd < 0)
        return false;
    m_port = localPort(m_listenFd);
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TcpServer::acceptLoop()
{
    for (;;) {
        int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (m_stopping)
                return;
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE) {
                // The pause keeps the loop from spinning while no descriptor is free.
                if (errno == EMFILE || errno == ENFILE)
                    usleep(1000);
                continue;
            }
            return;
        }
        ++m_accepted;
        {
            std::lock_guard lock(m_mutex);
            m_open.insert(fd);
            ++m_running;
        }
        startDetached([this, fd] {
            m_handler(fd);
            // Erasing and closing under one lock keeps stop() from shutting down a number the
            // system has already reused.
            std::lock_guard lock(m_mutex);
            m_open.erase(fd);
            close(fd);
            if (--m_running == 0)
                m_idle.notify_all();
        });
    }
}

void TcpServer::stop()
{
    if (m_listenFd < 0)
        return;
    m_stopping = true;
    // Wakes the blocked accept4, which then finds m_stopping set. After the join m_open can no
    // longer grow, so the pass over it below misses no connection.
    shutdown(m_listenFd, SHUT_RDWR);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    close(m_listenFd);
    m_listenFd = -1;
    std::unique_lock lock(m_mutex);
    for (int fd : m_open)
        shutdown(fd, SHUT_RDWR);
    m_idle.wait(lock, [this] { return m_running == 0; });
}

} // namespace linepeer
