/*
 * Plays an HTTP service on a loopback port for tests: it reads requests, decodes their packed
 * bodies, records them and returns scripted replies. A QThread subclass owns the listening socket
 * and runs the event loop; for each complete request it asks the ServiceStandIn for a reply,
 * records the request, then carries the reply out. Test code scripts replies and inspects requests
 * from its own thread, so the reply maps and the request list are shared under one mutex. The
 * constructor blocks until the port is known, and the destructor ends the thread before the state
 * it uses goes away.
 */
#include "tests/support/service/ServiceStandIn.h"

#include "platform/Bundle.h"
#include "tests/support/HttpRequestHead.h"
#include "tests/support/service/StandInPacking.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <cstdlib>
#include <fstream>
#include <future>

namespace testsupport {
namespace {

// Tries one packing mode; a mode counts only when its text parses as JSON.
bool decodeBody(ServiceRequest& request, bool compressed) {
    auto text = standinpacking::unpack(request.rawBody, compressed);
    if (!text)
        return false;
    // The `false` turns a parse error into a discarded value instead of an exception. Decryption
    // under the wrong key can by chance leave valid padding, so the JSON parse is what finally
    // rejects the wrong mode.
    auto parsed = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (parsed.is_discarded())
        return false;
    request.compressed = compressed;
    request.jsonText = *text;
    request.json = std::move(parsed);
    return true;
}

// The request line and header lines into `request`; answers the body length.
std::optional<size_t> parseHead(const std::string& head, ServiceRequest& request) {
    std::optional<http::RequestHead> parsed = http::parseRequestHead(head);
    if (!parsed)
        return std::nullopt;
    request.method = std::move(parsed->method);
    // Without a "?" the position is npos and substr keeps the whole target as the path;
    // "/a.do?x=1" splits into "/a.do" and "x=1".
    size_t question = parsed->target.find('?');
    request.path = parsed->target.substr(0, question);
    if (question != std::string::npos) {
        request.query = parsed->target.substr(question + 1);
        QUrlQuery query(QString::fromStdString(request.query));
        for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded))
            request.queryItems.emplace_back(key.toStdString(), value.toStdString());
    }
    request.headers = std::move(parsed->headers);
    return parsed->contentLength;
}

QByteArray httpAnswer(int status, const std::string& body) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + http::reasonPhrase(status) +
                       "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nConnection: close\r\n\r\n";
    return QByteArray::fromStdString(head + body);
}

// The server side: lives on its own thread, owns the listening socket and the connections.
class StandInThread : public QThread {
public:
    explicit StandInThread(ServiceStandIn& owner) : m_owner(owner) {}

    // Blocks until run() has fulfilled the promise, and returns 0 when listening failed. The
    // promise can be used once, so this is called once per object.
    std::uint16_t startListening() {
        std::future<std::uint16_t> port = m_ready.get_future();
        start();
        return port.get();
    }

protected:
    void run() override {
        // Created inside run() so that the server and its sockets belong to this thread and their
        // signals are handled by its event loop. The QThread object itself belongs to the thread
        // that constructed it.
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0)) {
            m_ready.set_value(0);
            return;
        }
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection())
                serve(socket);
        });
        // Released only after the newConnection handler is in place, so a client that learns the
        // port finds the server ready for it.
        m_ready.set_value(server.serverPort());
        exec();
    }

private:
    void serve(QTcpSocket* socket) {
        // One request may arrive over several readyRead signals, so the bytes and the `done` flag
        // outlive each call. Once `done` is set, later bytes are read and dropped: a connection
        // serves one request.
        auto buffer = std::make_shared<std::string>();
        auto done = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, done] {
            QByteArray chunk = socket->readAll();
            if (*done)
                return;
            buffer->append(chunk.constData(), static_cast<size_t>(chunk.size()));
            size_t headEnd = buffer->find("\r\n\r\n");
            if (headEnd == std::string::npos)
                return;
            ServiceRequest request;
            auto bodyLength = parseHead(buffer->substr(0, headEnd), request);
            if (!bodyLength) {
                *done = true;
                socket->write(httpAnswer(400, ""));
                socket->disconnectFromHost();
                return;
            }
            // The 4 is the blank-line separator: with headEnd 100 and a body of 20 bytes, nothing
            // happens until 124 bytes are buffered. Until then each signal parses the head again
            // into a fresh request.
            if (buffer->size() < headEnd + 4 + *bodyLength)
                return;
            *done = true;
            request.rawBody = buffer->substr(headEnd + 4, *bodyLength);
            // The query only chooses which mode is tried first: "event.do?gzip" starts with the
            // compressed one. If both fail, the request is still recorded, with its raw body and
            // no JSON.
            bool gzipFirst = request.query.find("gzip") != std::string::npos;
            if (!request.rawBody.empty() && !decodeBody(request, gzipFirst))
                decodeBody(request, !gzipFirst);
            answer(socket, request);
        });
    }

    void answer(QTcpSocket* socket, ServiceRequest request) {
        // The reply is taken before the request is recorded, so a test that sees the request and
        // then changes the script cannot alter this answer. The packing mode must also be read
        // before the request is moved away.
        ServiceReply reply = m_owner.replyFor(request.path);
        bool compressed = reply.compressed.value_or(request.compressed);
        m_owner.record(std::move(request));
        // The client may hang up during a delay and the socket then deletes itself; the guard
        // turns null instead of dangling.
        QPointer<QTcpSocket> guard(socket);
        auto send = [guard, reply, compressed] {
            if (!guard)
                return;
            switch (reply.kind) {
            case ServiceReply::Kind::Packed:
                // Packing happens at send time, so a delayed reply uses the cipher settings in
                // force at that moment.
                guard->write(httpAnswer(reply.httpStatus, standinpacking::pack(reply.body.dump(), compressed)));
                guard->disconnectFromHost();
                break;
            case ServiceReply::Kind::Raw:
                guard->write(httpAnswer(reply.httpStatus, reply.raw));
                guard->disconnectFromHost();
                break;
            case ServiceReply::Kind::Close:
                // abort() drops the connection at once, while disconnectFromHost() above first
                // lets the pending answer go out.
                guard->abort();
                break;
            case ServiceReply::Kind::Silent:
                break;
            }
        };
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, send);
        else
            send();
    }

    ServiceStandIn& m_owner;
    std::promise<std::uint16_t> m_ready;
};

} // namespace

ServiceReply ServiceReply::envelope(int status, std::optional<std::string> msg,
                                    std::optional<nlohmann::ordered_json> fields) {
    // `status` is a member of the JSON body, separate from the HTTP status, which stays 200 here.
    // envelope(1, "ok") gives {"status":1,"msg":"ok"}, with no `fields` member rather than a null
    // one.
    nlohmann::ordered_json body = {{"status", status}};
    if (msg)
        body["msg"] = *msg;
    if (fields)
        body["fields"] = *fields;
    return packed(std::move(body));
}

ServiceReply ServiceReply::packed(nlohmann::ordered_json body, int httpStatus) {
    ServiceReply reply;
    reply.body = std::move(body);
    reply.httpStatus = httpStatus;
    return reply;
}

ServiceReply ServiceReply::rawBody(std::string raw, int httpStatus) {
    ServiceReply reply;
    reply.kind = Kind::Raw;
    reply.raw = std::move(raw);
    reply.httpStatus = httpStatus;
    return reply;
}

ServiceReply ServiceReply::garbage(int httpStatus) {
    // "%" lies outside the Base64 alphabet, so decoding fails at the first step, even though
    // readable JSON follows.
    return rawBody("%%not a packed body\x01\xff{\"status\":1}", httpStatus);
}

ServiceReply ServiceReply::empty(int httpStatus) {
    return rawBody("", httpStatus);
}

ServiceReply ServiceReply::closeConnection() {
    ServiceReply reply;
    reply.kind = Kind::Close;
    return reply;
}

ServiceReply ServiceReply::silent() {
    ServiceReply reply;
    reply.kind = Kind::Silent;
    return reply;
}

ServiceStandIn::ServiceStandIn() {
    auto thread = std::make_unique<StandInThread>(*this);
    m_port = thread->startListening();
    m_thread = std::move(thread);
}

ServiceStandIn::~ServiceStandIn() {
    // quit() ends exec(), and wait() holds destruction back until run() has returned, because the
    // thread still uses this object's mutex, maps and request list.
    m_thread->quit();
    m_thread->wait();
}

std::string ServiceStandIn::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port) + "/";
}

std::string ServiceStandIn::installSettings(const std::string& dir, const nlohmann::json& extra) {
    const std::string base = baseUrl();
    nlohmann::json settings = {
        {"HOST", base},
        {"CLIENT_CONF_URL", base + "v4/client/conf.do"},
        {"REPORT_EVENT_URL", base + "v4/analysis/event.do?gzip"},
        {"AnalyticsURL", base + "collect"},
        {"IpEchoURL", "http://127.0.0.1:" + std::to_string(m_port)},
        {"SpeedTestHost", "http://127.0.0.1:" + std::to_string(m_port)},
    };
    // Merges top-level keys, with `extra` winning: passing {"HOST": "x"} replaces that address and
    // keeps the others.
    settings.update(extra);
    const std::string path = dir + "/settings.json";
    // The temporary stream is flushed and closed at the end of this statement, so the reload below
    // reads a complete file.
    std::ofstream(path) << settings.dump(2);
    setenv("VELMORA_SETTINGS", path.c_str(), 1);
    platform::Bundle::mainBundle().reloadSettings();
    return path;
}

void ServiceStandIn::uninstallSettings() {
    unsetenv("VELMORA_SETTINGS");
    platform::Bundle::mainBundle().reloadSettings();
}

std::string ServiceStandIn::normalized(const std::string& path) {
    // Gives both spellings one key: "v4/a.do" and "/v4/a.do" become "/v4/a.do", and an empty path
    // becomes "/".
    return !path.empty() && path.front() == '/' ? path : "/" + path;
}

void ServiceStandIn::setReply(const std::string& path, ServiceReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_standing[normalized(path)] = std::move(reply);
}

void ServiceStandIn::queueReply(const std::string& path, ServiceReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queued[normalized(path)].push_back(std::move(reply));
}

void ServiceStandIn::setDefaultReply(ServiceReply reply) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_default = std::move(reply);
}

ServiceReply ServiceStandIn::replyFor(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A drained queue stays in the map as an empty deque, hence the second check. With two replies
    // queued, the third request falls through to the standing reply or the default.
    if (auto queued = m_queued.find(path); queued != m_queued.end() && !queued->second.empty()) {
        ServiceReply reply = std::move(queued->second.front());
        queued->second.pop_front();
        return reply;
    }
    if (auto standing = m_standing.find(path); standing != m_standing.end())
        return standing->second;
    return m_default;
}

void ServiceStandIn::record(ServiceRequest request) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.push_back(std::move(request));
}

std::vector<ServiceRequest> ServiceStandIn::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

// Returns copies, so the result stays valid while the server thread adds more. requestCount() and
// lastRequest() go through here and take no lock themselves; the mutex is not recursive, so
// holding it around this call would deadlock.
std::vector<ServiceRequest> ServiceStandIn::requests(const std::string& path) const {
    const std::string key = normalized(path);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ServiceRequest> matching;
    for (const auto& request : m_requests)
        if (request.path == key)
            matching.push_back(request);
    return matching;
}

std::size_t ServiceStandIn::requestCount(const std::string& path) const {
    return requests(path).size();
}

std::optional<ServiceRequest> ServiceStandIn::lastRequest(const std::string& path) const {
    auto matching = requests(path);
    if (matching.empty())
        return std::nullopt;
    return matching.back();
}

bool ServiceStandIn::waitForRequests(const std::string& path, std::size_t count, int timeoutMs) const {
    QElapsedTimer timer;
    timer.start();
    while (requestCount(path) < count) {
        // Counts once more on time-out, so a request that arrived since the loop test still
        // succeeds.
        if (timer.elapsed() > timeoutMs)
            return requestCount(path) >= count;
        // Running the caller's events lets an asynchronous client on this thread send its request
        // while the test waits.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void ServiceStandIn::clearRequests() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

void ServiceStandIn::reset() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
    m_queued.clear();
    m_standing.clear();
    // Restores the initial default, so unscripted paths answer 404 again.
    m_default = ServiceReply::empty(404);
}

} // namespace testsupport
