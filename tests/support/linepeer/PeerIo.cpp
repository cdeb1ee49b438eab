/*
 * Wraps loopback sockets for the test servers and clients, relays data between them and generates
 * the test pattern. The relay is built from lanes: each reads a chunk, passes it through its
 * transform and writes it out before reading again, and pumpLanes() drives one lane for an echo or
 * two for a relay with a single poll() loop. The pattern functions share one table built on first
 * use, so senders and checkers agree on every byte from its offset alone.
 */
#include "tests/support/linepeer/PeerIo.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linepeer {

static sockaddr_in loopbackAddr(uint16_t port)
{
    sockaddr_in addr;
    memset(&addr, 0, sizeof(addr));
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// Without this, small writes may be held back until earlier ones are acknowledged.
static void setNoDelay(int fd)
{
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
}

int connectLoopback(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = loopbackAddr(port);
    if (connect(fd, (sockaddr *)&addr, sizeof(addr)) < 0) {
        close(fd);
        return -1;
    }
    setNoDelay(fd);
    return fd;
}

// IPv4 only, and only the first address found is tried.
int connectHost(const std::string &host, uint16_t port)
{
    addrinfo hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *result = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0)
        return -1;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, result->ai_addr, result->ai_addrlen) < 0) {
        close(fd);
        fd = -1;
    }
    // Must come after connect(), since result owns the address used there.
    freeaddrinfo(result);
    if (fd >= 0)
        setNoDelay(fd);
    return fd;
}

int listenLoopback(uint16_t port, int backlog)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Has to be set before bind(); it lets a port be reused while old connections on it are in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr = loopbackAddr(port);
    if (bind(fd, (sockaddr *)&addr, sizeof(addr)) < 0 || listen(fd, backlog) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Tells which port the kernel chose after binding to port 0; 0 means failure.
uint16_t localPort(int fd)
{
    sockaddr_in addr;
    socklen_t len = sizeof(addr);
    if (getsockname(fd, (sockaddr *)&addr, &len) < 0)
        return 0;
    return ntohs(addr.sin_port);
}

void setRecvTimeout(int fd, int milliseconds)
{
    // 1500 ms becomes 1 s and 500000 µs. A value of 0 means no time-out.
    timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
}

bool sendAll(int fd, const void *data, size_t len)
{
    const char *p = (const char *)data;
    while (len > 0) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the process.
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

bool recvExact(int fd, void *data, size_t len)
{
    char *p = (char *)data;
    while (len > 0) {
        ssize_t n = recv(fd, p, len, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        len -= (size_t)n;
    }
    return true;
}

std::string recvUntilClose(int fd, size_t limit)
{
    std::string out;
    char buf[16384];
    // The limit is checked between reads, so the result can exceed it by up to 16383 bytes.
    while (out.size() < limit) {
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, (size_t)n);
    }
    return out;
}

bool waitForClose(int fd, int milliseconds)
{
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The time starts anew after each read, so it bounds each silence and not the whole wait.
        int rc = poll(&p, 1, milliseconds);
        if (rc <= 0)
            return false;
        ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
        // A reset counts as closed too; only EAGAIN and EINTR lead back to poll().
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return true;
    }
}

namespace {

// One direction of a relay: what was read and not yet written.
struct Lane {
    int from;
    int to;
    const Transform *transform;
    std::vector<uint8_t> pending;
    size_t sent = 0;
    bool ended = false;

    bool hasPending() const { return sent < pending.size(); }

    // Reads one chunk; false when the source ended or failed.
    bool fill()
    {
        uint8_t buf[32768];
        ssize_t n = recv(from, buf, sizeof(buf), MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        if (n == 0)
            return false;
        pending.clear();
        sent = 0;
        // A transform may give no output, as when a decipher is still gathering its IV; the lane
        // then simply waits to read again.
        if (*transform)
            (*transform)(buf, (size_t)n, pending);
        else
            pending.assign(buf, buf + n);
        return true;
    }

    bool flush()
    {
        ssize_t n = send(to, pending.data() + sent, pending.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0)
            return errno == EAGAIN || errno == EINTR;
        sent += (size_t)n;
        return true;
    }
};

// A lane with pending bytes waits only for its target to be writable and reads nothing, which is
// the back-pressure. The first lane to end or fail stops them all, so a half-close is not carried
// over and bytes pending in the other lane are dropped. The arrays allow at most 4 lanes.
void pumpLanes(Lane *lanes, int count)
{
    for (;;) {
        pollfd fds[4];
        int n = 0;
        int index[4];
        for (int i = 0; i < count; ++i) {
            Lane &lane = lanes[i];
            fds[n] = lane.hasPending() ? pollfd{lane.to, POLLOUT, 0} : pollfd{lane.from, POLLIN, 0};
            index[n++] = i;
        }
        if (poll(fds, (nfds_t)n, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents)
                continue;
            Lane &lane = lanes[index[k]];
            // fill() runs only with nothing pending, so a lane writes out all it has read before
            // it notices the end of its source.
            bool ok = lane.hasPending() ? lane.flush() : lane.fill();
            if (!ok)
                return;
        }
    }
}

} // namespace

// Blocks until the relay ends. The lanes keep pointers to the transforms, and neither socket is
// closed here.
void pumpBoth(int a, int b, const Transform &aToB, const Transform &bToA, std::vector<uint8_t> initialToB)
{
    Lane lanes[2] = {{a, b, &aToB, std::move(initialToB)}, {b, a, &bToA, {}}};
    pumpLanes(lanes, 2);
}

void echoLoop(int fd, const Transform &transform, std::vector<uint8_t> initial)
{
    Lane lane{fd, fd, &transform, std::move(initial)};
    pumpLanes(&lane, 1);
}

void startDetached(std::function<void()> body)
{
    // The new thread outlives this call, so the body moves to the heap and the thread deletes it.
    auto *heapBody = new std::function<void()>(std::move(body));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void *arg) -> void * {
            auto *fn = static_cast<std::function<void()> *>(arg);
            (*fn)();
            delete fn;
            return nullptr;
        },
        heapBody);
    pthread_attr_destroy(&attr);
    // Without a thread the body runs on the caller, which then blocks until it is done.
    if (rc != 0) {
        (*heapBody)();
        delete heapBody;
    }
}

const uint8_t *patternTable()
{
    // A static initializer runs once even when several threads arrive together. The fixed seed
    // gives the same stream in every process.
    static const uint8_t *table = [] {
        auto *t = new uint8_t[kPatternPeriod + 65536];
        uint32_t x = 0x9e3779b9u;
        for (size_t i = 0; i < kPatternPeriod; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            t[i] = (uint8_t)(x >> 24);
        }
        // The start is repeated behind the period so that a copy need not wrap: from the last
        // position, 65520, a full 65536 bytes end at 131056, within the table's 131057.
        for (size_t i = 0; i < 65536; ++i)
            t[kPatternPeriod + i] = t[i % kPatternPeriod];
        return t;
    }();
    return table;
}

void fillPattern(uint8_t *data, size_t len, uint64_t offset)
{
    while (len > 0) {
        // Offset 65530 maps to position 9 of the table.
        size_t at = (size_t)(offset % kPatternPeriod);
        size_t n = len < 65536 ? len : 65536;
        memcpy(data, patternTable() + at, n);
        data += n;
        len -= n;
        offset += n;
    }
}

bool matchesPattern(const uint8_t *data, size_t len, uint64_t offset)
{
    while (len > 0) {
        size_t at = (size_t)(offset % kPatternPeriod);
        size_t n = len < 65536 ? len : 65536;
        if (memcmp(data, patternTable() + at, n) != 0)
            return false;
        data += n;
        len -= n;
        offset += n;
    }
    return true;
}

} // namespace linepeer
