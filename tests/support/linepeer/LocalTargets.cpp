/*
 * Supplies the per-connection handlers of three loopback destinations, each run by a TcpServer.
 * The sink and the source count the pattern offset from 0 on every connection, while their totals
 * are atomic because connections add to them together.
 */
#include "tests/support/linepeer/LocalTargets.h"

#include "tests/support/linepeer/PeerIo.h"

#include <sys/socket.h>
#include <vector>

namespace linepeer {

bool EchoServer::start(uint16_t port)
{
    return m_server.start([](int fd) { echoLoop(fd, Transform()); }, port);
}

bool SinkServer::start(uint16_t port)
{
    return m_server.start(
        [this](int fd) {
            std::vector<uint8_t> buf(65536);
            uint64_t offset = 0;
            for (;;) {
                ssize_t n = recv(fd, buf.data(), buf.size(), 0);
                if (n <= 0)
                    break;
                // One recv() chunk counts once, however many bytes differ. The offset advances
                // regardless, so changed bytes do not spoil later chunks.
                if (!matchesPattern(buf.data(), (size_t)n, offset))
                    ++m_mismatches;
                offset += (uint64_t)n;
                m_received += (uint64_t)n;
            }
            ++m_finished;
        },
        port);
}

bool SourceServer::start(uint16_t port)
{
    return m_server.start(
        [this](int fd) {
            const uint64_t kChunk = 65536;
            std::vector<uint8_t> buf(kChunk);
            for (uint64_t offset = 0; m_bytes == 0 || offset < m_bytes; offset += kChunk) {
                // With m_bytes = 100000 the chunks are 65536 and 34464 bytes.
                size_t len = m_bytes == 0 ? kChunk : (size_t)std::min<uint64_t>(kChunk, m_bytes - offset);
                fillPattern(buf.data(), len, offset);
                if (!sendAll(fd, buf.data(), len))
                    return;
                m_sent += len;
            }
            shutdown(fd, SHUT_WR);
            waitForClose(fd, 10000);
        },
        port);
}

} // namespace linepeer
