#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// One request as the server read it. Header names are lower case.
struct HttpRequestRecord {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
};

// The answer to one request. With neverAnswer the connection stays open and silent.
struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool neverAnswer = false;
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) for tests, optionally over TLS with a given
// certificate. It runs on the thread that made it (the main thread), so tests wait with
// testsupport::waitUntil. Each connection carries one request and is closed after the answer.
class LocalHttpServer : public QTcpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequestRecord&)>;

    explicit LocalHttpServer(QObject* parent = nullptr);

    // Starts listening; false when no port could be bound.
    bool start();
    bool startTls(const QSslCertificate& certificate, const QSslKey& key);

    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    std::string url(const std::string& path = "/") const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    const std::vector<HttpRequestRecord>& requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void readFrom(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const HttpRequestRecord& request);

    Handler m_handler;
    std::vector<HttpRequestRecord> m_requests;
    bool m_tls = false;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl tool in `folder`.
// False when the tool is missing or fails.
bool makeSelfSignedCertificate(const std::string& folder, QSslCertificate& certificate, QSslKey& key);

} // namespace testsupport
