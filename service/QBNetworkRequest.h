#pragma once

#include "service/Bytes.h"
#include "service/NetworkError.h"
#include "service/URLRequest.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

// One HTTP exchange: a POST (or GET) with its reply, or a file download with progress. Results come
// back on the main thread with the elapsed seconds. The object keeps itself alive until its
// callbacks have run, so callers need not hold it. Make it with create().
class QBNetworkRequest : public std::enable_shared_from_this<QBNetworkRequest> {
public:
    using Date = std::chrono::system_clock::time_point;
    using Success = std::function<void(const Bytes& data, std::int32_t tag, double seconds)>;
    using Failure = std::function<void(const NetworkError& error, std::int32_t tag, double seconds)>;
    using DownloadProgress = std::function<void(std::int64_t written, std::int64_t expected, double seconds)>;
    using DownloadSuccess =
        std::function<void(bool moved, std::int64_t expected, Date start, Date finish, double seconds)>;
    using DownloadFailure = std::function<void(const NetworkError& error)>;

    static constexpr double kDefaultTimeoutInterval = 15;
    static constexpr const char* kJsonContentType = "application/json; UTF-8";

    static std::shared_ptr<QBNetworkRequest> create();
    virtual ~QBNetworkRequest();
    QBNetworkRequest(const QBNetworkRequest&) = delete;
    QBNetworkRequest& operator=(const QBNetworkRequest&) = delete;

    std::map<std::string, std::string>& requestHeader() { return m_requestHeader; }
    void setRequestHeader(std::map<std::string, std::string> header) { m_requestHeader = std::move(header); }
    std::int32_t tag() const { return m_tag; }
    void setTag(std::int32_t tag) { m_tag = tag; }
    const std::string& url() const { return m_url; }
    void setUrl(std::string url) { m_url = std::move(url); }
    const std::optional<Date>& downloadStartTime() const { return m_downloadStartTime; }
    const std::optional<std::string>& savePath() const { return m_savePath; }

    // A POST of `parameter` (no body when absent); a time-out of 0 means 15 seconds.
    void POSTUrl(const std::string& url, const std::optional<Bytes>& parameter, double timeoutInterval, Success success,
                 Failure failure);
    void GETUrl(const std::string& url, double timeoutInterval, Success success, Failure failure);

    // Completes `request` (no cached data, the default time-out for 0, the JSON Content-Type merged
    // into requestHeader) and runs it. Every reply that arrives goes to `success`, whatever its HTTP
    // status; a status above 499 then also calls the maintenance handler.
    void requestWithRequest(URLRequest& request, Success success, Failure failure);

    // Downloads into `savePath`, replacing a file already there; the HTTP status is not examined.
    // A failed move into place is reported as success(false, ...).
    void downloadUrl(const std::string& url, double timeoutInterval, const std::string& savePath,
                     DownloadProgress downloadProgrees, DownloadSuccess downloadSuccess,
                     DownloadFailure downloadFailure);

    // What a server-maintenance reply (HTTP status 500 or above) opens, on the main thread, after the
    // success callback: the dialogs install the maintenance message box here.
    static void setMaintenanceHandler(std::function<void()> handler);

protected:
    QBNetworkRequest();

private:
    struct Outcome;
    struct Pending;
    struct Download;

    static void finishOnMain(Pending* pending, Outcome outcome);
    void deliver(const Outcome& outcome, const Success& success, const Failure& failure) const;
    void startDownload(const std::string& url, double timeoutInterval);
    void writeDownloadedChunk(Download& download);
    void finishDownload(Download& download);
    void clearDownloadFields();

    std::map<std::string, std::string> m_requestHeader;
    std::int32_t m_tag = 0;
    std::string m_url;
    std::optional<Date> m_downloadStartTime;
    std::optional<std::string> m_savePath;
    DownloadProgress m_downloadProgrees;
    DownloadSuccess m_downloadSuccess;
    DownloadFailure m_downloadFailure;
    // Which download the fields above belong to; an older one that ends leaves them alone.
    std::uint64_t m_downloadGeneration = 0;
};
