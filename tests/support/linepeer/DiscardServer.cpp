/*
 * Accepts loopback connections, counts them, and throws away whatever they send without answering.
 * One background thread serves all sockets through epoll, and an eventfd in the same set lets
 * `stop()` wake it from its endless wait. The descriptors are opened before the thread starts and
 * closed after it has been joined.
 */
#include "tests/support/linepeer/DiscardServer.h"

#include "tests/support/linepeer/PeerIo.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linepeer {

bool DiscardServer::start(uint16_t port)
{
    m_listenFd = listenLoopback(port, 4096);
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_listenFd < 0 || m_epollFd < 0 || m_wakeFd < 0)
        return false;
    m_port = localPort(m_listenFd);
    // Non-blocking, so the accept loop ends once the queue is empty instead of holding up the
    // other sockets.
    fcntl(m_listenFd, F_SETFL, fcntl(m_listenFd, F_GETFL) | O_NONBLOCK);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_listenFd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &ev);
    ev.data.fd = m_wakeFd;
    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &ev);
    m_thread = std::thread([this] { run(); });
    return true;
}

void DiscardServer::run()
{
    char buf[16384];
    epoll_event events[64];
    for (;;) {
        int n = epoll_wait(m_epollFd, events, 64, -1);
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == m_wakeFd)
                return;
            if (fd == m_listenFd) {
                int client;
                while ((client = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0) {
                    ++m_accepted;
                    epoll_event ev{};
                    ev.events = EPOLLIN | EPOLLRDHUP;
                    ev.data.fd = client;
                    epoll_ctl(m_epollFd, EPOLL_CTL_ADD, client, &ev);
                }
                continue;
            }
            ssize_t got;
            // Reads until the socket is drained, dropping the bytes.
            while ((got = recv(fd, buf, sizeof(buf), 0)) > 0) {
            }
            // 0 means the peer finished sending; EAGAIN and EINTR leave the connection open for a
            // later event.
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                close(fd); // also leaves the epoll set
        }
    }
}

void DiscardServer::stop()
{
    if (m_thread.joinable()) {
        uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof(one)) < 0) {
        }
        // Joined before the descriptors are closed, as the thread still uses them until it
        // returns.
        m_thread.join();
    }
    // Also cleans up after a start that failed halfway; the -1 makes a second call harmless.
    for (int *fd : {&m_listenFd, &m_epollFd, &m_wakeFd})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

} // namespace linepeer
