#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QThread;

namespace testsupport {

// One scripted answer of the stand-in service.
struct ServiceReply {
    enum class Kind {
        Packed, // `body` packed like the service's replies, HTTP status `httpStatus`
        Raw,    // `raw` sent as it is (garbage, plain JSON, an empty body, an IP text ...)
        Close,  // the connection is closed without any answer: a transport failure
        Silent, // the request is read and never answered (the client's time-out decides)
    };
    Kind kind = Kind::Packed;
    int httpStatus = 200;
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // Packing mode of the answer; none answers in the mode the request came in.
    std::optional<bool> compressed;
    std::string raw;
    int delayMs = 0;

    // {"status": s, "msg": m, "fields": f}, members left out when not given.
    static ServiceReply envelope(int status, std::optional<std::string> msg = std::nullopt,
                                 std::optional<nlohmann::ordered_json> fields = std::nullopt);
    static ServiceReply packed(nlohmann::ordered_json body, int httpStatus = 200);
    static ServiceReply rawBody(std::string raw, int httpStatus = 200);
    static ServiceReply garbage(int httpStatus = 200); // bytes that are no packed body
    static ServiceReply empty(int httpStatus = 200);   // no body at all
    static ServiceReply closeConnection();
    static ServiceReply silent();
};

// One request as the stand-in received it, decoded.
struct ServiceRequest {
    std::string method;
    std::string path;  // without the query, with its leading "/": "/v4/user/login.do"
    std::string query; // the raw query text after "?", "" when none
    std::vector<std::pair<std::string, std::string>> queryItems; // percent-decoded, in order
    std::map<std::string, std::string> headers;                  // names in lower case
    std::string rawBody;
    bool compressed = false;                    // the mode the body unpacked in
    std::optional<std::string> jsonText;        // the unpacked JSON text, none when not unpackable
    std::optional<nlohmann::ordered_json> json; // the parsed body, in the order the client wrote it
};

// A stand-in of the service's web API on 127.0.0.1 (a random port), served from a thread of its
// own so that synchronous requests from the main thread work too. It unpacks every request body
// (the uncompressed mode first, then the compressed mode), records it, and answers each path from
// a queue of one-shot replies, then from its standing reply, then from the default reply (HTTP 404
// with no body). Connections are closed after each answer. Every operation is thread-safe.
//
//   ServiceStandIn service;                 // listening once constructed (see port())
//   ScratchDir dir; service.installSettings(dir.path());   // HOST etc. now point here
//   service.setReply("v4/user/login.do", ServiceReply::envelope(1, "ok", user));
//   service.queueReply("v4/orlux/getLines.do", ServiceReply::garbage());
//   ... run the client ...; service.waitForRequests("v4/user/login.do", 1);
//   service.lastRequest("v4/user/login.do")->json->at("openId");
//
// Paths may be given with or without their leading "/"; a path never includes the query.
class ServiceStandIn {
public:
    ServiceStandIn();
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    std::uint16_t port() const { return m_port; }
    std::string baseUrl() const; // "http://127.0.0.1:<port>/"

    // Writes "<dir>/settings.json" whose HOST, CLIENT_CONF_URL ("<base>v4/client/conf.do"),
    // REPORT_EVENT_URL ("<base>v4/analysis/event.do?gzip"), AnalyticsURL ("<base>collect"),
    // IpEchoURL ("http://127.0.0.1:<port>") and SpeedTestHost point here, with `extra` merged over
    // them; sets VELMORA_SETTINGS to it and reloads the main bundle's settings. Answers the path.
    std::string installSettings(const std::string& dir, const nlohmann::json& extra = nlohmann::json::object());
    // Unsets VELMORA_SETTINGS and reloads the built-in settings.
    static void uninstallSettings();

    void setReply(const std::string& path, ServiceReply reply);   // every later request of the path
    void queueReply(const std::string& path, ServiceReply reply); // the next request of the path, once
    void setDefaultReply(ServiceReply reply);                     // paths without a reply of their own

    std::vector<ServiceRequest> requests() const;
    std::vector<ServiceRequest> requests(const std::string& path) const;
    std::size_t requestCount(const std::string& path) const;
    std::optional<ServiceRequest> lastRequest(const std::string& path) const;
    // Processes main-loop events until `count` requests of the path arrived or `timeoutMs` passed.
    bool waitForRequests(const std::string& path, std::size_t count, int timeoutMs = 5000) const;
    // Forgets the recorded requests (not the replies).
    void clearRequests();
    // Forgets every reply and recorded request.
    void reset();

    // Used by the server thread.
    ServiceReply replyFor(const std::string& path);
    void record(ServiceRequest request);

private:
    static std::string normalized(const std::string& path);

    mutable std::mutex m_mutex;
    std::map<std::string, std::deque<ServiceReply>> m_queued;
    std::map<std::string, ServiceReply> m_standing;
    ServiceReply m_default = ServiceReply::empty(404);
    std::vector<ServiceRequest> m_requests;
    std::unique_ptr<QThread> m_thread;
    std::uint16_t m_port = 0;
};

} // namespace testsupport
