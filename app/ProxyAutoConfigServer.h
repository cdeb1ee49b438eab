#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <string>

class DnsServiceAnnouncer;
class PacHttpServer;
class QThread;

// The embedded HTTP server that hands out the proxy auto-configuration file: GET "/proxy.pac"
// answers the PAC bytes as "application/x-ns-proxy-autoconfig", anything else 404. It answers on a
// thread of its own, so a busy main thread (the launch waits for the installer) does not stall it.
class ProxyAutoConfigServer {
public:
    static constexpr const char* kPath = "/proxy.pac";
    static constexpr const char* kContentType = "application/x-ns-proxy-autoconfig";
    static constexpr quint16 kPort = 8090;
    static constexpr const char* kServiceType = "_http._tcp";

    ProxyAutoConfigServer();
    ~ProxyAutoConfigServer();
    ProxyAutoConfigServer(const ProxyAutoConfigServer&) = delete;
    ProxyAutoConfigServer& operator=(const ProxyAutoConfigServer&) = delete;

    // Listens on every IPv4 and IPv6 address (`QHostAddress::Any`) and announces `bonjourName`
    // through DNS service discovery where a daemon runs. The data is fixed from here on. Answers
    // whether the port could be bound; a failure is not retried.
    bool startWithPort(quint16 port, const std::string& bonjourName, QByteArray pacData,
                       const QHostAddress& address = QHostAddress::Any);
    void stop();

    bool isRunning() const { return m_server != nullptr; }
    bool isAnnounced() const;
    const QByteArray& pacData() const { return m_pacData; }

private:
    QByteArray m_pacData;
    std::unique_ptr<QThread> m_thread;
    PacHttpServer* m_server = nullptr; // lives on m_thread
    std::unique_ptr<DnsServiceAnnouncer> m_announcer;
};
