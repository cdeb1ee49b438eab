/*
 * Puts loads on a proxy from threads of this process and times them. The measurements start a
 * local target, open connections to it through the proxy (the plain copy goes without one), move
 * or check bytes, and stop the target after the clients are done. Clients share their state by
 * reference, so their threads are joined before a result is read or a local goes out of scope. A
 * target that cannot start yields the default result with `ok` false or a zero count, or -1 for
 * the memory figure.
 */
#include "bench/BenchLoad.h"

#include "bench/BenchProcess.h"
#include "tests/support/linepeer/DiscardServer.h"
#include "tests/support/linepeer/LocalTargets.h"
#include "tests/support/linepeer/PeerIo.h"
#include "tests/support/linepeer/Socks5Client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

static double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads and drops exactly `bytes` bytes, never asking for more than is left: with 100,000 wanted,
// the first recv asks for 65,536. An early end or an error fails; zero bytes succeed at once.
static bool drain(int fd, uint64_t bytes)
{
    std::vector<uint8_t> buf(1 << 16);
    while (bytes > 0) {
        ssize_t n = recv(fd, buf.data(), (size_t)std::min<uint64_t>(buf.size(), bytes), 0);
        if (n <= 0)
            return false;
        bytes -= (uint64_t)n;
    }
    return true;
}

// Runs `connections` clients at once, each on its own thread; answers how many of them succeeded.
static int runClients(int connections, const std::function<bool()> &client)
{
    // Atomic because the client threads count in parallel; the value is final once all of them are
    // joined.
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < connections; ++i)
        clients.emplace_back([&] {
            if (client())
                ++good;
        });
    for (std::thread &t : clients)
        t.join();
    return good;
}

Throughput measureDownload(uint16_t proxyPort, int connections, uint64_t bytesPerConnection)
{
    linepeer::SourceServer source(bytesPerConnection);
    Throughput result;
    if (!source.start())
        return result;
    // The source already listens here, so its start is not timed, but thread creation and the
    // SOCKS5 handshakes are.
    Clock::time_point start = Clock::now();
    int good = runClients(connections, [&] {
        linepeer::Socks5Result r = linepeer::socks5Connect(proxyPort, "127.0.0.1", source.port(), 30000);
        bool ok = r.ok() && drain(r.fd, bytesPerConnection);
        if (r.fd >= 0)
            close(r.fd);
        return ok;
    });
    double seconds = secondsSince(start);
    result.ok = good == connections;
    // Counts the full amount for every connection, so the figure means something only with `ok`.
    // Four connections of 250,000,000 bytes in 2 seconds give 500.
    result.mbPerSecond = (double)bytesPerConnection * connections / seconds / 1e6;
    source.stop();
    return result;
}

Throughput measurePlainCopy(uint64_t bytes)
{
    linepeer::SourceServer source(bytes);
    Throughput result;
    int listener = linepeer::listenLoopback(0);
    if (!source.start() || listener < 0)
        return result;
    // Plays the proxy's part without a protocol: one accepted client, one source connection, one
    // small buffer. It ends when the source has no more data or the client can no longer be
    // written to.
    std::thread copier([&] {
        int client = accept(listener, nullptr, nullptr);
        int from = linepeer::connectLoopback(source.port());
        char buf[1500];
        for (;;) {
            ssize_t n = recv(from, buf, sizeof(buf), 0);
            if (n <= 0 || !linepeer::sendAll(client, buf, (size_t)n))
                break;
        }
        close(from);
        close(client);
    });
    Clock::time_point start = Clock::now();
    int fd = linepeer::connectLoopback(linepeer::localPort(listener));
    result.ok = fd >= 0 && drain(fd, bytes);
    result.mbPerSecond = (double)bytes / secondsSince(start) / 1e6;
    if (fd >= 0)
        close(fd);
    // The copier uses the listener and the source through references, so it has to end before
    // either is closed.
    copier.join();
    close(listener);
    source.stop();
    return result;
}

SetupStats measureSetups(uint16_t proxyPort, int inFlight, double seconds)
{
    linepeer::DiscardServer target; // costs the harness next to nothing per connection
    SetupStats stats;
    if (!target.start())
        return stats;
    // One list per worker, sized before the threads start and not resized after, so each worker
    // appends to its own without a lock.
    std::vector<std::vector<double>> latencies(inFlight);
    std::atomic<long> failures{0};
    Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> workers;
    for (int w = 0; w < inFlight; ++w)
        workers.emplace_back([&, w] {
            // The deadline is checked only between setups, so the last one may run past it.
            // `elapsed` is taken after the joins and covers that overrun.
            while (Clock::now() < deadline) {
                Clock::time_point t0 = Clock::now();
                linepeer::Socks5Result r = linepeer::socks5Connect(proxyPort, "127.0.0.1", target.port(), 5000);
                // The latency is taken before the socket is closed, so it covers only the
                // connection setup.
                double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
                if (r.ok())
                    latencies[w].push_back(us);
                else
                    ++failures;
                if (r.fd >= 0)
                    close(r.fd);
            }
        });
    for (std::thread &t : workers)
        t.join();
    double elapsed = secondsSince(start);
    std::vector<double> all;
    for (auto &l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    stats.count = (long)all.size();
    stats.failures = failures;
    stats.perSecond = (double)all.size() / elapsed;
    if (!all.empty()) {
        // Picks by index from the sorted list: with 200 samples the median is all[100] and the
        // 99th percentile all[198]. Without samples both stay 0.
        stats.p50us = all[all.size() / 2];
        stats.p99us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    target.stop();
    return stats;
}

// One echo client: sends `bytes` of the test pattern on `fd` while it reads and checks the echo.
static bool echoPattern(int fd, uint64_t bytes)
{
    // Sending needs its own thread. If everything were sent before the first read, the returning
    // echo could fill the socket buffers and leave both sides waiting.
    std::thread writer([fd, bytes] {
        std::vector<uint8_t> chunk(1 << 16);
        for (uint64_t off = 0; off < bytes; off += chunk.size()) {
            size_t len = (size_t)std::min<uint64_t>(chunk.size(), bytes - off);
            // The pattern depends on the offset, so the reader can check a piece of any size
            // wherever recv happens to split the stream.
            linepeer::fillPattern(chunk.data(), len, off);
            if (!linepeer::sendAll(fd, chunk.data(), len))
                return;
        }
    });
    std::vector<uint8_t> buf(1 << 16);
    uint64_t offset = 0;
    bool same = true;
    while (offset < bytes) {
        ssize_t n = recv(fd, buf.data(), (size_t)std::min<uint64_t>(buf.size(), bytes - offset), 0);
        if (n <= 0)
            break;
        // A mismatch is remembered but reading goes on, so the writer is not held up by an echo
        // nobody takes.
        same = same && linepeer::matchesPattern(buf.data(), (size_t)n, offset);
        offset += (uint64_t)n;
    }
    if (offset < bytes)
        shutdown(fd, SHUT_RDWR); // unblock the writer
    writer.join();
    return same && offset == bytes;
}

EchoResult measureEcho(uint16_t proxyPort, int connections, uint64_t bytes)
{
    linepeer::EchoServer echo;
    EchoResult result;
    if (!echo.start())
        return result;
    Clock::time_point start = Clock::now();
    int good = runClients(connections, [&] {
        linepeer::Socks5Result r = linepeer::socks5Connect(proxyPort, "127.0.0.1", echo.port(), 30000);
        bool ok = r.ok() && echoPattern(r.fd, bytes);
        if (r.fd >= 0)
            close(r.fd);
        return ok;
    });
    result.seconds = secondsSince(start);
    result.ok = good == connections;
    result.mbPerSecond = (double)bytes * connections / result.seconds / 1e6;
    echo.stop();
    return result;
}

double measureIdleMemoryKiB(pid_t pid, uint16_t proxyPort, int connections)
{
    linepeer::EchoServer echo;
    if (!echo.start())
        return -1;
    // Opens `count` connections and passes 100 bytes each way on each. On failure it closes only
    // the current socket; those already in `fds` are left for the caller to close.
    auto openExchanged = [&](std::vector<int> &fds, int count) {
        for (int i = 0; i < count; ++i) {
            linepeer::Socks5Result r = linepeer::socks5Connect(proxyPort, "127.0.0.1", echo.port(), 10000);
            char hello[100] = "an exchange that starts both directions' ciphers";
            char back[100];
            if (!r.ok() || !linepeer::sendAll(r.fd, hello, sizeof(hello)) || !linepeer::recvExact(r.fd, back, sizeof(back))) {
                if (r.fd >= 0)
                    close(r.fd);
                return false;
            }
            fds.push_back(r.fd);
        }
        return true;
    };
    // Warm up: the loop's tables and the allocator's arenas exist before the first figure.
    std::vector<int> fds;
    bool ok = openExchanged(fds, 50);
    for (int fd : fds)
        close(fd);
    fds.clear();
    // Gives the proxy time to handle the closed connections before its memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long before = residentKiB(pid);
    ok = ok && openExchanged(fds, connections);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    long after = residentKiB(pid);
    // Closed only after the second reading, since the open connections are what is being measured.
    for (int fd : fds)
        close(fd);
    echo.stop();
    if (!ok || before < 0 || after < 0)
        return -1;
    // Growth shared out over the connections: from 10,000 to 14,000 KiB with 1,000 connections is
    // 4 KiB each. `connections` must be above zero.
    return (double)(after - before) / connections;
}

} // namespace bench
