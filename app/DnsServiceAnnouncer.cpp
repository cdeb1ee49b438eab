#include "app/DnsServiceAnnouncer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/thread-watch.h>

DnsServiceAnnouncer::~DnsServiceAnnouncer() { withdraw(); }

bool DnsServiceAnnouncer::announce(const std::string& name, const std::string& type, std::uint16_t port) {
    withdraw();
    m_name = name;
    m_type = type;
    m_port = port;
    m_poll = avahi_threaded_poll_new();
    if (!m_poll)
        return false;
    auto changed = [](AvahiClient* client, AvahiClientState state, void* self) {
        if (state == AVAHI_CLIENT_S_RUNNING)
            static_cast<DnsServiceAnnouncer*>(self)->addService(client);
    };
    int error = 0;
    // No AVAHI_CLIENT_NO_FAIL: without a daemon the client fails at once and we stay silent.
    m_client = avahi_client_new(avahi_threaded_poll_get(m_poll), AvahiClientFlags(0), changed, this, &error);
    if (!m_client || avahi_threaded_poll_start(m_poll) < 0) {
        withdraw();
        return false;
    }
    return true;
}

void DnsServiceAnnouncer::addService(AvahiClient* client) {
    if (m_group)
        return;
    m_group = avahi_entry_group_new(client, nullptr, nullptr);
    if (!m_group)
        return;
    // A name collision or any other refusal is left as it is: the announcement is best effort.
    if (avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                      m_name.c_str(), m_type.c_str(), nullptr, nullptr, m_port, nullptr) == 0)
        avahi_entry_group_commit(m_group);
}

void DnsServiceAnnouncer::withdraw() {
    if (m_poll)
        avahi_threaded_poll_stop(m_poll);
    // Freeing the client frees its entry groups too.
    if (m_client)
        avahi_client_free(m_client);
    m_client = nullptr;
    m_group = nullptr;
    if (m_poll)
        avahi_threaded_poll_free(m_poll);
    m_poll = nullptr;
}
