#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace platform {

// An error as the platform reports it: a domain, a code within it and a readable text.
struct EchoError {
    std::string domain;
    long code = 0;
    std::string message;
};

// Error domains of the echo facility: system calls report errno in the POSIX domain, name
// resolution reports in the CFNetwork domain (code 1: host not found, 2: other resolver error).
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCFNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr long kHostErrorHostNotFound = 1;
inline constexpr long kHostErrorUnknown = 2;

class IcmpEcho;

// What an echo tells its delegate; every report arrives on the main loop, never inside start().
class IcmpEchoDelegate {
public:
    virtual ~IcmpEchoDelegate() = default;
    // The name resolved to `address` (numeric text) and the socket is open: echoes may be sent.
    virtual void icmpEchoDidStart(IcmpEcho& echo, const std::string& address) = 0;
    // Resolution or the socket failed; the echo has stopped itself.
    virtual void icmpEchoDidFail(IcmpEcho& echo, const EchoError& error) = 0;
    // The request with this sequence number could not be sent.
    virtual void icmpEchoDidFailToSendPacket(IcmpEcho& echo, uint16_t sequence, const EchoError& error) = 0;
    // A reply to our request with this sequence number arrived.
    virtual void icmpEchoDidReceiveReply(IcmpEcho& echo, uint16_t sequence) = 0;
};

// ICMP echo (ping) to one host, IPv4 or IPv6, driven by the main loop. Uses an unprivileged ICMP
// datagram socket where net.ipv4.ping_group_range admits the user, else a raw socket (root or
// CAP_NET_RAW). Must be created, used and destroyed on the main thread; destroying it (or stop())
// inside one of its own reports is allowed.
class IcmpEcho {
public:
    enum class SocketKind { Automatic, DatagramOnly, RawOnly };

    explicit IcmpEcho(std::string hostName);
    virtual ~IcmpEcho();
    IcmpEcho(const IcmpEcho&) = delete;
    IcmpEcho& operator=(const IcmpEcho&) = delete;

    const std::string& hostName() const { return m_hostName; }
    void setDelegate(IcmpEchoDelegate* delegate) { m_delegate = delegate; }
    IcmpEchoDelegate* delegate() const { return m_delegate; }
    // Which sockets start() may open; Automatic tries the datagram socket, then the raw one.
    void setSocketKind(SocketKind kind) { m_socketKind = kind; }

    // Resolves the name (off the main thread) and opens the socket; reports start or failure.
    virtual void start();
    // Sends one echo request with the default payload; a no-op before the start report.
    virtual void sendPing();
    // Closes the socket and drops any pending resolution; no report follows.
    virtual void stop();

    // The numeric address echoed, once started.
    const std::string& address() const { return m_address; }
    uint16_t nextSequenceNumber() const { return m_nextSequence; }

    static const std::vector<uint8_t>& defaultPayload();

private:
    struct Resolved;
    static Resolved resolve(const std::string& host, int flags);
    void didResolve(const Resolved& result);
    bool openSocket(int family, EchoError& error);
    void readReplies();
    bool isOurReply(const uint8_t* data, size_t length, const void* from) const;
    void fail(const EchoError& error);

    std::string m_hostName;
    IcmpEchoDelegate* m_delegate = nullptr;
    SocketKind m_socketKind = SocketKind::Automatic;
    std::string m_address;
    std::vector<uint8_t> m_peer; // sockaddr of the resolved address
    int m_family = 0;
    int m_socket = -1;
    bool m_raw = false;
    uint16_t m_identifier = 0;
    uint16_t m_nextSequence = 0;
    QSocketNotifier* m_notifier = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<int> m_resolution; // a pending resolution reports only while this is held
};

} // namespace platform
