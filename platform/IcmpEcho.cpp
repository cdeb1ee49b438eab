/*
 * Pings one host over a non-blocking ICMP socket watched by the Qt event loop. start() resolves
 * the name, then didResolve() on the main loop stores the peer and opens the socket, which
 * sendPing() needs. Incoming data triggers readReplies(), which reports the packets that
 * isOurReply() accepts. Errors in resolving, opening or receiving end in fail(), which stops
 * before reporting; a failed send is reported but leaves the socket open. m_resolution marks a
 * resolution as still wanted, and m_alive tells a running read loop whether the object still
 * exists.
 */
#include "IcmpEcho.h"

#include "platform/Dispatch.h"

#include <QObject>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr uint8_t kEchoRequestV4 = 8;
constexpr uint8_t kEchoReplyV4 = 0;
constexpr uint8_t kEchoRequestV6 = 128;
constexpr uint8_t kEchoReplyV6 = 129;
constexpr size_t kHeaderSize = 8;

EchoError posixError(int code, const std::string& what) {
    return {kPosixErrorDomain, code, what + ": " + std::strerror(code)};
}

// Adds the data as big-endian 16-bit words and inverts the sum. The bytes 08 00 00 00 12 34 00 01
// add up to 0x1A35, giving 0xE5CA. Running it over a packet that already holds its correct
// checksum gives 0, which isOurReply() uses.
uint16_t internetChecksum(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += (uint32_t(data[i]) << 8) | data[i + 1];
    // An odd last byte counts as the high half of a word padded with zero.
    if (length % 2)
        sum += uint32_t(data[length - 1]) << 8;
    // One fold can leave a new carry: 0x1FFFF becomes 0x10000 and needs a second pass to reach 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

uint16_t readBigEndian16(const uint8_t* p) {
    return uint16_t((p[0] << 8) | p[1]);
}

void writeBigEndian16(uint8_t* p, uint16_t value) {
    p[0] = uint8_t(value >> 8);
    p[1] = uint8_t(value);
}

std::string numericText(const sockaddr* address, socklen_t length) {
    char text[NI_MAXHOST] = {};
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0)
        return {};
    return text;
}

} // namespace

// Outcome of a resolution: `address` is filled when `ok` is true, `error` when it is false.
struct IcmpEcho::Resolved {
    bool ok = false;
    std::vector<uint8_t> address; // a sockaddr_in or sockaddr_in6
    EchoError error;
};

IcmpEcho::Resolved IcmpEcho::resolve(const std::string& host, int flags) {
    IcmpEcho::Resolved result;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags;
    addrinfo* list = nullptr;
    // An empty name is turned into "not found" without asking the resolver.
    int status = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (status != 0) {
        long code = (status == EAI_NONAME || status == EAI_NODATA) ? kHostErrorHostNotFound : kHostErrorUnknown;
        // For EAI_SYSTEM the actual cause is in errno, so it must be read before another call
        // changes it.
        std::string reason = status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status);
        result.error = {kCFNetworkErrorDomain, code, "The host \"" + host + "\" could not be resolved: " + reason};
        return result;
    }
    for (addrinfo* entry = list; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6)
            continue;
        auto* bytes = reinterpret_cast<const uint8_t*>(entry->ai_addr);
        // The first IPv4 or IPv6 entry wins. Its bytes are copied because freeaddrinfo() releases
        // the list.
        result.address.assign(bytes, bytes + entry->ai_addrlen);
        result.ok = true;
        break;
    }
    freeaddrinfo(list);
    if (!result.ok)
        result.error = {kCFNetworkErrorDomain, kHostErrorHostNotFound,
                        "The host \"" + host + "\" has no IPv4 or IPv6 address"};
    return result;
}

IcmpEcho::IcmpEcho(std::string hostName) : m_hostName(std::move(hostName)) {}

// The flag is cleared before anything else, so a readReplies() loop further up the stack, which
// shares it, stops without touching the destroyed members.
IcmpEcho::~IcmpEcho() {
    *m_alive = false;
    stop();
}

const std::vector<uint8_t>& IcmpEcho::defaultPayload() {
    // 56 bytes, as the common ping tools send; a recognisable pattern lets us match our replies.
    static const std::vector<uint8_t> payload = [] {
        std::vector<uint8_t> bytes(56);
        // The bytes run from 0x20 to 0x57 (0x20 + 55).
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(0x20 + i);
        return bytes;
    }();
    return payload;
}

void IcmpEcho::start() {
    // Restarting drops the earlier socket and makes an earlier unfinished resolution stale.
    stop();
    // After start() returns, m_resolution is the one strong reference to this token. stop(), a new
    // start() or destruction releases it, and the queued task then finds its weak pointer expired
    // and leaves `this` alone. Both the check and the release happen on the main thread, so they
    // cannot overlap.
    auto token = std::make_shared<int>(0);
    m_resolution = token;
    std::weak_ptr<int> pending = token;
    // Numeric results take this queued route too, which keeps reports from arriving inside
    // start().
    auto deliver = [this, pending](Resolved result) {
        dispatchMain([this, pending, result = std::move(result)] {
            if (pending.lock())
                didResolve(result);
        });
    };
    // Numeric addresses need no resolver; names resolve on a worker so the main loop never blocks.
    Resolved numeric = resolve(m_hostName, AI_NUMERICHOST);
    if (numeric.ok) {
        deliver(std::move(numeric));
        return;
    }
    // The detached thread may outlive the echo, so it works on a copy of the name and calls the
    // static resolve(); `this` is merely carried along until the token check.
    std::thread([host = m_hostName, deliver] { deliver(resolve(host, 0)); }).detach();
}

void IcmpEcho::didResolve(const Resolved& result) {
    m_resolution.reset();
    if (!result.ok) {
        fail(result.error);
        return;
    }
    // Kept as a member because sendPing() sends to it and isOurReply() compares sources with it;
    // `peer` points into it.
    m_peer = result.address;
    auto* peer = reinterpret_cast<const sockaddr*>(m_peer.data());
    EchoError error;
    if (!openSocket(peer->sa_family, error)) {
        fail(error);
        return;
    }
    m_address = numericText(peer, socklen_t(m_peer.size()));
    if (m_delegate)
        m_delegate->icmpEchoDidStart(*this, m_address);
}

bool IcmpEcho::openSocket(int family, EchoError& error) {
    int protocol = family == AF_INET ? int(IPPROTO_ICMP) : int(IPPROTO_ICMPV6);
    int firstErrno = 0;
    // The datagram socket comes first as it needs no privileges; a fixed socket kind skips the
    // other pass.
    for (bool raw : {false, true}) {
        if ((raw && m_socketKind == SocketKind::DatagramOnly) || (!raw && m_socketKind == SocketKind::RawOnly))
            continue;
        int fd = ::socket(family, (raw ? int(SOCK_RAW) : int(SOCK_DGRAM)) | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
        if (fd < 0) {
            // The first failure is the one reported, so in automatic mode the datagram socket's
            // error is kept over the raw one's.
            if (!firstErrno)
                firstErrno = errno;
            continue;
        }
        m_socket = fd;
        m_raw = raw;
        m_family = family;
        break;
    }
    if (m_socket < 0) {
        error = posixError(firstErrno ? firstErrno : EPERM,
                           "No ICMP socket is permitted (an ICMP datagram socket needs the user's group in "
                           "net.ipv4.ping_group_range, a raw socket needs root or CAP_NET_RAW)");
        return false;
    }
    if (m_raw) {
        // Raw sockets see every ICMP message of the host: let only echo replies through.
        if (family == AF_INET) {
            // A set bit blocks its type, so 0xFFFFFFFE leaves open just type 0, the echo reply.
            icmp_filter filter{~(1u << kEchoReplyV4)};
            setsockopt(m_socket, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
        } else {
            icmp6_filter filter;
            ICMP6_FILTER_SETBLOCKALL(&filter);
            ICMP6_FILTER_SETPASS(kEchoReplyV6, &filter);
            setsockopt(m_socket, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        }
        // A raw socket also receives replies meant for other ping programs; a random identifier
        // tells ours apart.
        m_identifier = uint16_t(std::random_device{}());
    }
    m_nextSequence = 0;
    m_notifier = new QSocketNotifier(m_socket, QSocketNotifier::Read);
    // The notifier is also the context object, so the connection ends when it is deleted.
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readReplies(); });
    return true;
}

void IcmpEcho::sendPing() {
    if (m_socket < 0)
        return;
    const auto& payload = defaultPayload();
    std::vector<uint8_t> packet(kHeaderSize + payload.size(), 0);
    // The number is used up even when sending fails, and the failure report names it.
    uint16_t sequence = m_nextSequence++;
    packet[0] = m_family == AF_INET ? kEchoRequestV4 : kEchoRequestV6;
    writeBigEndian16(&packet[4], m_identifier); // datagram sockets put their own identifier here
    writeBigEndian16(&packet[6], sequence);
    std::memcpy(&packet[kHeaderSize], payload.data(), payload.size());
    // The sum must come last, over the finished packet with its checksum field still zero from the
    // initialisation.
    if (m_family == AF_INET)
        writeBigEndian16(&packet[2], internetChecksum(packet.data(), packet.size())); // ICMPv6: the kernel's job
    ssize_t sent = ::sendto(m_socket, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(m_peer.data()),
                            socklen_t(m_peer.size()));
    if (sent == ssize_t(packet.size()))
        return;
    // sendto() sets no errno for a short send, so EMSGSIZE stands in for it.
    EchoError error = sent < 0 ? posixError(errno, "Sending the echo request failed")
                               : posixError(EMSGSIZE, "The echo request was sent only in part");
    if (m_delegate)
        m_delegate->icmpEchoDidFailToSendPacket(*this, sequence, error);
}

void IcmpEcho::readReplies() {
    // Holding a share of the flag keeps it readable after a delegate has destroyed this object.
    std::shared_ptr<bool> alive = m_alive;
    uint8_t buffer[65536];
    // Reads until the socket is drained. A delegate may stop or destroy the echo during a report,
    // so `alive` is tested first and m_socket only after it.
    while (*alive && m_socket >= 0) {
        sockaddr_storage from{};
        socklen_t fromLength = sizeof from;
        ssize_t length =
            ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN means nothing is left to read and the notifier will call again. After fail()
            // the object may be gone, so the return below follows at once.
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                fail(posixError(errno, "Receiving echo replies failed"));
            return;
        }
        const uint8_t* icmp = buffer;
        size_t icmpLength = size_t(length);
        if (m_raw && m_family == AF_INET) { // raw IPv4 sockets deliver the IP header too
            // The low four bits count 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes,
            // the smallest valid header. Options make it longer, so the ICMP part cannot be
            // assumed to start at 20.
            size_t headerLength = icmpLength ? size_t(buffer[0] & 0x0f) * 4 : 0;
            if (headerLength < 20 || headerLength > icmpLength)
                continue;
            icmp += headerLength;
            icmpLength -= headerLength;
        }
        if (!isOurReply(icmp, icmpLength, &from))
            continue;
        if (m_delegate)
            m_delegate->icmpEchoDidReceiveReply(*this, readBigEndian16(icmp + 6));
    }
}

bool IcmpEcho::isOurReply(const uint8_t* data, size_t length, const void* from) const {
    const auto& payload = defaultPayload();
    // The exact length, 8 + 56 = 64 bytes, is checked first because the reads below rely on it.
    if (length != kHeaderSize + payload.size())
        return false;
    if (data[0] != (m_family == AF_INET ? kEchoReplyV4 : kEchoReplyV6) || data[1] != 0)
        return false;
    // On datagram sockets the kernel picks the identifier and matches replies to the socket, so
    // there is nothing to compare with m_identifier.
    if (m_raw && readBigEndian16(data + 4) != m_identifier)
        return false;
    // An intact packet sums to 0. The ICMPv6 checksum also covers a pseudo-header that is not in
    // this buffer, so it is not tested here.
    if (m_raw && m_family == AF_INET && internetChecksum(data, length) != 0)
        return false;
    uint16_t sequence = readBigEndian16(data + 6);
    // Numbers from m_nextSequence upwards have not been sent on this socket.
    if (sequence >= m_nextSequence)
        return false;
    if (std::memcmp(data + kHeaderSize, payload.data(), payload.size()) != 0)
        return false;
    auto* source = static_cast<const sockaddr*>(from);
    auto* peer = reinterpret_cast<const sockaddr*>(m_peer.data());
    if (source->sa_family != peer->sa_family)
        return false;
    if (peer->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(source)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(peer)->sin_addr.s_addr;
    return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(source)->sin6_addr,
                       &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr, sizeof(in6_addr)) == 0;
}

// Stopping first lets the delegate call start() from its report without that new attempt being
// undone. The report comes last since the delegate may destroy the echo.
void IcmpEcho::fail(const EchoError& error) {
    stop();
    if (m_delegate)
        m_delegate->icmpEchoDidFail(*this, error);
}

// May be called repeatedly and in any state; start(), fail() and the destructor rely on that.
void IcmpEcho::stop() {
    m_resolution.reset();
    if (m_notifier) {
        // The notifier may be the sender of the signal we are running in: let the loop delete it.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        // The value -1 turns sendPing() into a no-op and ends a running readReplies() loop.
        m_socket = -1;
    }
}

} // namespace platform
