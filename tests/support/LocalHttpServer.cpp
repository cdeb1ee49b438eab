/*
 * Accepts loopback connections, gathers bytes per socket until a whole request is there, records
 * it and writes back what the handler returns. The sockets are driven by Qt signals, so nothing
 * moves unless the event loop of the server's thread runs. With TLS on, the same reading and
 * answering run over an encrypting socket. A separate helper makes the certificate and key that
 * the TLS start needs.
 */
#include "LocalHttpServer.h"

#include "tests/support/HttpRequestHead.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslSocket>

#include <optional>

namespace testsupport {

namespace {

// Names the dynamic property in which a socket carries its unfinished request, so the buffer is
// kept per connection and goes away with the socket.
constexpr const char* kBufferProperty = "localHttpServerBuffer";

// The request line and header lines into `request`; false when the request line is not one.
bool parseHead(const std::string& head, HttpRequestRecord& request, std::size_t& contentLength) {
    std::optional<http::RequestHead> parsed = http::parseRequestHead(head);
    if (!parsed)
        return false;
    request.method = std::move(parsed->method);
    // The target is stored as sent, so a query stays part of `path`: "/a?k=1" is recorded whole.
    request.path = std::move(parsed->target);
    request.headers = std::move(parsed->headers);
    contentLength = parsed->contentLength;
    return true;
}

} // namespace

LocalHttpServer::LocalHttpServer(QObject* parent) : QTcpServer(parent) {}

bool LocalHttpServer::start() {
    // Port 0 lets the system pick a free port; `url()` reads the chosen one back, so call it after
    // a successful start.
    return listen(QHostAddress::LocalHost, 0);
}

bool LocalHttpServer::startTls(const QSslCertificate& certificate, const QSslKey& key) {
    // Set before listening, as both `url()` and every new connection choose their form from this
    // flag.
    m_tls = true;
    m_certificate = certificate;
    m_key = key;
    return start();
}

std::string LocalHttpServer::url(const std::string& path) const {
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(serverPort()) + path;
}

void LocalHttpServer::incomingConnection(qintptr socketDescriptor) {
    QTcpSocket* socket = nullptr;
    if (m_tls) {
        auto* secure = new QSslSocket(this);
        secure->setSocketDescriptor(socketDescriptor);
        // The certificate and key must be in place before `startServerEncryption`, which begins
        // the handshake with them.
        secure->setLocalCertificate(m_certificate);
        secure->setPrivateKey(m_key);
        secure->startServerEncryption();
        socket = secure;
    } else {
        socket = new QTcpSocket(this);
        socket->setSocketDescriptor(socketDescriptor);
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void LocalHttpServer::readFrom(QTcpSocket* socket) {
    // A request may arrive in several pieces, so the earlier bytes are put in front of the new
    // ones and the whole is examined again on each signal.
    QByteArray buffer = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    socket->setProperty(kBufferProperty, buffer);
    const std::string data = buffer.toStdString();
    const std::size_t headEnd = data.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return;
    HttpRequestRecord request;
    std::size_t length = 0;
    if (!parseHead(data.substr(0, headEnd), request, length))
        return;
    // The 4 is the blank-line separator. With the head ending at byte 40 and a Content-Length of
    // 5, the request is complete at 49 bytes; until then the buffer waits for more.
    if (data.size() < headEnd + 4 + length)
        return;
    request.body = data.substr(headEnd + 4, length);
    socket->setProperty(kBufferProperty, QByteArray());
    // Recorded before the handler runs, so a handler that looks at `requests()` already finds the
    // current one, and unanswered requests are listed too.
    m_requests.push_back(request);
    answer(socket, request);
}

void LocalHttpServer::answer(QTcpSocket* socket, const HttpRequestRecord& request) {
    // Without a handler the default response applies: status 200 with an empty body.
    const HttpResponse response = m_handler ? m_handler(request) : HttpResponse{};
    if (response.neverAnswer)
        return;
    std::string text =
        "HTTP/1.1 " + std::to_string(response.status) + " " + http::reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    text += "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    text += response.body;
    socket->write(text.data(), static_cast<qint64>(text.size()));
    // Qt sends the pending written bytes before it closes, so the answer is not cut off.
    socket->disconnectFromHost();
}

bool makeSelfSignedCertificate(const std::string& folder, QSslCertificate& certificate, QSslKey& key) {
    const QString certificatePath = QString::fromStdString(folder + "/cert.pem");
    const QString keyPath = QString::fromStdString(folder + "/key.pem");
    QProcess openssl;
    // The key is written without a passphrase because it is loaded below without one. The address
    // is also given as an IP alternative name, which clients match when they connect by address.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", keyPath, "-out", certificatePath});
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0)
        return false;
    QFile certificateFile(certificatePath);
    QFile keyFile(keyPath);
    if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(certificateFile.readAll(), QSsl::Pem);
    key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    return !certificate.isNull() && !key.isNull();
}

} // namespace testsupport
