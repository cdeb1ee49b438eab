/*
 * Serves one block of PAC bytes over HTTP from a worker thread and announces the service once the
 * port is bound. The owner's thread creates the server object, moves it to the worker, and from
 * then on listens and deletes through blocking calls queued there. startWithPort() and stop() must
 * therefore not run on the worker itself, where such a call would wait for itself forever.
 */
#include "app/ProxyAutoConfigServer.h"

#include "app/DnsServiceAnnouncer.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QThread>

// The one route of the server, read-only after construction, so answers need no lock.
class PacHttpServer : public QAbstractHttpServer {
public:
    explicit PacHttpServer(QByteArray pacData) : m_pacData(std::move(pacData)) {}

protected:
    // Returning false hands the request to missingHandler(), which answers 404. The path is
    // compared without its query, so "/proxy.pac?x=1" still matches, while a HEAD request does
    // not.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        if (request.method() != QHttpServerRequest::Method::Get ||
            request.url().path() != QLatin1String(ProxyAutoConfigServer::kPath))
            return false;
        // Without data there is no file to hand out: answer as for an unknown path.
        if (m_pacData.isEmpty())
            return false;
        makeResponder(request, socket).write(m_pacData, ProxyAutoConfigServer::kContentType);
        return true;
    }

    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
    }

private:
    const QByteArray m_pacData;
};

ProxyAutoConfigServer::ProxyAutoConfigServer() = default;

ProxyAutoConfigServer::~ProxyAutoConfigServer() { stop(); }

bool ProxyAutoConfigServer::startWithPort(quint16 port, const std::string& bonjourName, QByteArray pacData,
                                          const QHostAddress& address) {
    stop();
    m_pacData = std::move(pacData);
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName("webserver");
    m_thread->start();

    auto* server = new PacHttpServer(m_pacData);
    server->moveToThread(m_thread.get());
    // The listening socket must be made on the server's own thread.
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        server, [&] { bound = server->listen(address, port); }, Qt::BlockingQueuedConnection);
    // Stored before the result is checked, so that stop() also deletes a server that failed to
    // bind.
    m_server = server;
    if (bound == 0) {
        stop();
        return false;
    }
    m_announcer = std::make_unique<DnsServiceAnnouncer>();
    m_announcer->announce(bonjourName, kServiceType, port);
    return true;
}

// The order matters: the announcement goes first, then the server is deleted while its thread
// still runs an event loop to carry out the call, and the thread ends last. A QThread must have
// finished before it is destroyed, hence the wait. Members already empty are skipped, so repeated
// calls do no harm.
void ProxyAutoConfigServer::stop() {
    m_announcer.reset();
    if (m_server) {
        PacHttpServer* server = m_server;
        QMetaObject::invokeMethod(
            server, [server] { delete server; }, Qt::BlockingQueuedConnection);
        m_server = nullptr;
    }
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        m_thread.reset();
    }
}

bool ProxyAutoConfigServer::isAnnounced() const { return m_announcer && m_announcer->hasDaemon(); }
