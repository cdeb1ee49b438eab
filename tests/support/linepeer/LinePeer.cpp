/*
 * Plays the remote end of a proxy connection: it reads and records the engine's header, answers,
 * then echoes or relays the data. serve() is the handler given to the TcpServer and takes one
 * connection from start to end with its own options copy, ciphers and buffers. The options and
 * records are shared between connections and the test, so m_mutex guards them, and m_recorded
 * wakes waitForRecords(). The header must be read first, since that also takes the IV off the
 * stream and leaves the decipher in position for ciphered data.
 */
#include "tests/support/linepeer/LinePeer.h"

#include "tests/support/linepeer/PeerCipher.h"
#include "tests/support/linepeer/PeerIo.h"

#include <arpa/inet.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace linepeer {

bool LinePeer::start(uint16_t port)
{
    return m_server.start([this](int fd) { serve(fd); }, port);
}

void LinePeer::setOptions(const LinePeerOptions &options)
{
    std::lock_guard lock(m_mutex);
    m_options = options;
}

LinePeerOptions LinePeer::options()
{
    std::lock_guard lock(m_mutex);
    return m_options;
}

std::vector<PeerRecord> LinePeer::records()
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

// The predicate is tested before sleeping, so earlier records count too; false means the time ran
// out with fewer than count.
bool LinePeer::waitForRecords(size_t count, int milliseconds)
{
    std::unique_lock lock(m_mutex);
    return m_recorded.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&] { return m_records.size() >= count; });
}

void LinePeer::record(const PeerRecord &record)
{
    std::lock_guard lock(m_mutex);
    m_records.push_back(record);
    m_recorded.notify_all();
}

// Type 0: the IV, then the enciphered address header (type, address, port), then data.
bool LinePeer::readShadowsocksHeader(int fd, PeerCipher &decipher, PeerRecord &record, std::vector<uint8_t> &rest)
{
    std::vector<uint8_t> plain;
    // Header length as far as the bytes so far tell it: 1 before the type is known, 2 until a
    // name's length byte is there, 0 for an unknown type. A name of 11 bytes gives 2 + 11 + 2 =
    // 15.
    auto need = [&]() -> size_t {
        if (plain.empty())
            return 1;
        switch (plain[0]) {
        case 1:
            return 1 + 4 + 2;
        case 3:
            return plain.size() < 2 ? 2 : 2 + plain[1] + 2;
        case 4:
            return 1 + 16 + 2;
        default:
            return 0;
        }
    };
    while (need() == 0 || plain.size() < need()) {
        if (need() == 0)
            return false;
        uint8_t buf[4096];
        ssize_t n = recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        // Appends nothing while the IV is still being gathered; the loop then reads on.
        decipher.decrypt(buf, (size_t)n, plain);
    }
    size_t len = need();
    record.addressType = plain[0];
    char text[INET6_ADDRSTRLEN] = {};
    if (plain[0] == 1)
        record.host = inet_ntop(AF_INET, &plain[1], text, sizeof(text));
    else if (plain[0] == 4)
        record.host = inet_ntop(AF_INET6, &plain[1], text, sizeof(text));
    else
        record.host.assign((const char *)&plain[2], plain[1]);
    record.port = (uint16_t)((plain[len - 2] << 8) | plain[len - 1]);
    // recv() may have read past the header. Those bytes are already deciphered and cannot be read
    // from fd again, so the caller must pass them on.
    rest.assign(plain.begin() + (long)len, plain.end());
    return true;
}

// Types 1 and 2: 0x03, N (16 bits), N bytes of IV and enciphered text, the port (16 bits).
bool LinePeer::readServiceHeader(int fd, PeerCipher &decipher, PeerRecord &record)
{
    uint8_t head[3];
    if (!recvExact(fd, head, sizeof(head)) || head[0] != 0x03)
        return false;
    size_t n = (size_t)((head[1] << 8) | head[2]);
    // The port follows the N enciphered bytes in the clear, so it stays out of decrypt(). With N =
    // 20, body holds 22 bytes and the port is at 20 and 21.
    std::vector<uint8_t> body(n + 2);
    if (!recvExact(fd, body.data(), body.size()))
        return false;
    record.rawHeader.assign(head, head + 3);
    record.rawHeader.insert(record.rawHeader.end(), body.begin(), body.end());
    std::vector<uint8_t> plain;
    decipher.decrypt(body.data(), n, plain);
    record.text.assign(plain.begin(), plain.end());
    record.host = record.text.substr(0, record.text.find('|'));
    record.port = (uint16_t)((body[n] << 8) | body[n + 1]);
    return true;
}

// The pause makes it likely that the peer reads the pieces separately, as TCP keeps no message
// borders. A piece of 0 would never advance.
static bool sendSplit(int fd, const std::vector<uint8_t> &bytes, size_t piece)
{
    for (size_t i = 0; i < bytes.size(); i += piece) {
        if (!sendAll(fd, bytes.data() + i, std::min(piece, bytes.size() - i)))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void LinePeer::serve(int fd)
{
    const LinePeerOptions opts = options();
    // Each direction has its own IV and key stream position, so one object cannot serve both.
    PeerCipher decipher(opts.method, opts.password);
    PeerCipher encipher(opts.method, opts.password);
    PeerRecord rec;
    std::vector<uint8_t> rest;  // plain bytes that came behind the header
    std::vector<uint8_t> first; // bytes for the engine before the relay starts
    const bool ciphered = opts.serverType == 0 || opts.serverType == 1;
    Transform fromEngine, toEngine;
    if (ciphered) {
        fromEngine = [&](const uint8_t *d, size_t n, std::vector<uint8_t> &out) { decipher.decrypt(d, n, out); };
        toEngine = [&](const uint8_t *d, size_t n, std::vector<uint8_t> &out) { encipher.encrypt(d, n, out); };
    } else {
        fromEngine = toEngine = [](const uint8_t *d, size_t n, std::vector<uint8_t> &out) {
            out.insert(out.end(), d, d + n);
        };
    }

    if (opts.serverType == 1 || opts.serverType == 2) {
        if (!readServiceHeader(fd, decipher, rec))
            return;
        record(rec);
        if (opts.verdictDelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(opts.verdictDelayMs));
        // The code goes high byte first, and the verdict is not enciphered: status 1 with code 258
        // gives the bytes 1, 1, 2.
        first = {opts.verdictStatus, (uint8_t)(opts.verdictCode >> 8), (uint8_t)(opts.verdictCode & 0xff)};
        if (opts.verdictStatus != 0 || opts.verdictCode != 0) {
            if (opts.splitReplies ? sendSplit(fd, first, 1) : sendAll(fd, first.data(), first.size()))
                waitForClose(fd, 5000);
            return;
        }
        // For type 1 the first encrypt() emits the IV even when there is no data, so it follows
        // the verdict directly.
        toEngine((const uint8_t *)opts.dataWithVerdict.data(), opts.dataWithVerdict.size(), first);
    } else {
        if (!readShadowsocksHeader(fd, decipher, rec, rest))
            return;
        record(rec);
    }
    if (opts.splitReplies) {
        // The verdict and the first IV arrive at the engine in pieces.
        toEngine((const uint8_t *)"", 0, first);
        if (!sendSplit(fd, first, 2))
            return;
        first.clear();
    }

    if (opts.forward == LinePeerOptions::Forward::Echo) {
        toEngine(rest.data(), rest.size(), first);
        Transform echo = [&](const uint8_t *d, size_t n, std::vector<uint8_t> &out) {
            std::vector<uint8_t> plain;
            fromEngine(d, n, plain);
            toEngine(plain.data(), plain.size(), out);
        };
        echoLoop(fd, echo, std::move(first));
        return;
    }
    int target = opts.forward == LinePeerOptions::Forward::Fixed ? connectLoopback(opts.fixedPort)
                                                                  : connectHost(rec.host, rec.port);
    if (target < 0)
        return;
    // Unless split replies already sent it, an accepting verdict leaves only here, after the
    // target has been connected.
    if (sendAll(fd, first.data(), first.size()))
        pumpBoth(fd, target, fromEngine, toEngine, std::move(rest));
    close(target);
}

} // namespace linepeer
