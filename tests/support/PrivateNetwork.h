#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Moves the calling (main) thread into a network namespace of its own with only loopback up, so
// a test may drop packets with nftables or change per-namespace sysctls without touching the
// host; the thread returns to its old namespace on destruction. Needs CAP_SYS_ADMIN: check ok()
// and skip otherwise. Sockets opened inside stay in the private namespace.
class PrivateNetwork {
public:
    PrivateNetwork();
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    bool ok() const { return m_ok; }
    const std::string& reason() const { return m_reason; }

    // Runs `nft` inside the namespace with the given rule text ("add table ...; add rule ...").
    bool nft(const std::string& rules);
    // Drops ICMP echo requests on arrival: those to `address`, or every one when it is empty.
    bool dropEchoRequests(const std::string& address = "");
    // Writes net.ipv4.ping_group_range of the namespace ("0 2147483647" opens ICMP datagram sockets).
    bool setPingGroupRange(const std::string& range);

private:
    int m_original = -1;
    bool m_ok = false;
    std::string m_reason;
};

} // namespace testsupport
