#pragma once

#include <cstdint>
#include <string>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

// Announces one service on the local network through the Avahi daemon (DNS service discovery).
// Without a daemon, or when the name is taken, it stays silent: nothing is reported or retried.
class DnsServiceAnnouncer {
public:
    DnsServiceAnnouncer() = default;
    ~DnsServiceAnnouncer();
    DnsServiceAnnouncer(const DnsServiceAnnouncer&) = delete;
    DnsServiceAnnouncer& operator=(const DnsServiceAnnouncer&) = delete;

    // Starts the announcement of `name` of `type` ("_http._tcp") on `port`; answers whether a
    // daemon took the client (the announcement itself completes later on Avahi's thread).
    bool announce(const std::string& name, const std::string& type, std::uint16_t port);
    void withdraw();

    bool hasDaemon() const { return m_client != nullptr; }

    // Avahi's client callback, on Avahi's thread (or inside announce() for the first state).
    void addService(AvahiClient* client);

private:
    std::string m_name;
    std::string m_type;
    std::uint16_t m_port = 0;
    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr; // touched only on Avahi's thread or after it stopped
};
