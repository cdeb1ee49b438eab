/*
 * Runs HTTP exchanges and file downloads through Qt's network classes and reports their results on
 * the main thread. requestWithRequest prepares a data exchange on the caller's thread; it then
 * runs on the network thread with a manager of its own and returns through finishOnMain to
 * deliver. A download runs on the main thread, gathers its bytes in a temporary file and moves
 * that to the save path at the end. Error statuses such as 404 or 503 count as answers, not as
 * transport failures. Objects must be owned by a shared_ptr, since running work holds one to keep
 * them alive.
 */
#include "service/QBNetworkRequest.h"

#include "platform/Dispatch.h"
#include "service/NetworkThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QUrl>

#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

// What a finished exchange hands to the main thread.
struct QBNetworkRequest::Outcome {
    bool failed = false;
    NetworkError error;
    Bytes data;
    int httpStatus = 0;
    double seconds = 0;
};

// A data exchange on its way: the object and the callbacks that its answer goes to.
struct QBNetworkRequest::Pending {
    // Keeps the object alive until its callback has returned, even if the caller has dropped it.
    std::shared_ptr<QBNetworkRequest> self;
    Success success;
    Failure failure;
    std::chrono::steady_clock::time_point started;
};

// One running download; it lives as long as its reply's connections.
struct QBNetworkRequest::Download {
    std::uint64_t generation = 0;
    Date start;
    std::string savePath;
    DownloadProgress progress;
    DownloadSuccess success;
    DownloadFailure failure;
    QNetworkAccessManager* manager = nullptr;
    // Stays null, like the manager, when the download fails before a request is sent; localError
    // is set in that case.
    QNetworkReply* reply = nullptr;
    std::unique_ptr<QTemporaryFile> file;
    std::int64_t written = 0;
    std::optional<NetworkError> localError;
};

namespace {

constexpr double kDefaultDownloadTimeoutInterval = 60;

std::mutex g_handlerMutex;
std::function<void()> g_maintenanceHandler;
std::atomic<std::uint64_t> g_downloadGeneration{0};

// Rounds up to whole milliseconds and clamps to 1 through INT_MAX: 0.0004 gives 1, 15 gives 15000,
// 3000000 gives INT_MAX. The lower bound matters because Qt takes a transfer timeout of 0 as no
// timeout. The negated comparison below also turns NaN into 1.
int timeoutMilliseconds(double seconds) {
    const double milliseconds = std::ceil(seconds * 1000.0);
    if (!(milliseconds >= 1))
        return 1;
    return milliseconds > INT_MAX ? INT_MAX : static_cast<int>(milliseconds);
}

// Only web addresses are fetched: an address from a reply must not read local files or resources.
bool isWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https");
}

NetworkError unsupportedUrlError(const std::string& url) {
    return NetworkError{QNetworkReply::ProtocolUnknownError, "Unsupported URL: " + url};
}

// Qt reports HTTP error statuses as reply errors; for this layer they are answers, not failures.
bool isHttpStatusError(QNetworkReply::NetworkError error) {
    // Qt places 404 and 503 in these two ranges but maps 400 to ProtocolInvalidOperationError,
    // hence the separate case.
    return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
           (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
           error == QNetworkReply::ProtocolInvalidOperationError;
}

int httpStatusOf(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

// Wants a real status code besides the right kind of error. A 404 reply has arrived; a connection
// that breaks off in the middle of the body has not, even with status 200, because its error is a
// transport one.
bool replyArrived(QNetworkReply* reply) {
    return reply->error() == QNetworkReply::NoError || (httpStatusOf(reply) > 0 && isHttpStatusError(reply->error()));
}

NetworkError errorOf(QNetworkReply* reply) {
    return NetworkError{static_cast<int>(reply->error()), reply->errorString().toStdString()};
}

std::int64_t expectedLength(QNetworkReply* reply) {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

double secondsBetween(QBNetworkRequest::Date start, QBNetworkRequest::Date end) {
    return std::chrono::duration<double>(end - start).count();
}

QNetworkRequest networkRequestFor(const URLRequest& request) {
    QNetworkRequest networkRequest(QUrl(QString::fromStdString(request.url)));
    // The limit applies to a stretch without data, not to the whole transfer, so a slow but steady
    // reply is not cut off.
    networkRequest.setTransferTimeout(timeoutMilliseconds(request.timeoutInterval));
    if (request.ignoresCachedData)
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    for (const auto& [name, value] : request.allHTTPHeaderFields)
        networkRequest.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    return networkRequest;
}

QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& method,
                    const std::optional<QByteArray>& body) {
    if (method == "POST")
        return manager.post(request, body.value_or(QByteArray()));
    if (method == "GET" && !body)
        return manager.get(request);
    return manager.sendCustomRequest(request, method, body.value_or(QByteArray()));
}

} // namespace

QBNetworkRequest::QBNetworkRequest() = default;
QBNetworkRequest::~QBNetworkRequest() = default;

std::shared_ptr<QBNetworkRequest> QBNetworkRequest::create() {
    return std::shared_ptr<QBNetworkRequest>(new QBNetworkRequest());
}

void QBNetworkRequest::setMaintenanceHandler(std::function<void()> handler) {
    std::lock_guard lock(g_handlerMutex);
    g_maintenanceHandler = std::move(handler);
}

void QBNetworkRequest::POSTUrl(const std::string& url, const std::optional<Bytes>& parameter, double timeoutInterval,
                               Success success, Failure failure) {
    URLRequest request;
    request.url = url;
    request.httpMethod = "POST";
    request.httpBody = parameter;
    request.timeoutInterval = timeoutInterval;
    requestWithRequest(request, std::move(success), std::move(failure));
}

void QBNetworkRequest::GETUrl(const std::string& url, double timeoutInterval, Success success, Failure failure) {
    URLRequest request;
    request.url = url;
    request.httpMethod = "GET";
    request.timeoutInterval = timeoutInterval;
    requestWithRequest(request, std::move(success), std::move(failure));
}

// Completes `request` in place with the cache rule, the default timeout and the object's headers,
// then hands the exchange to the network thread. The object must already be owned by a shared_ptr,
// or shared_from_this throws.
void QBNetworkRequest::requestWithRequest(URLRequest& request, Success success, Failure failure) {
    request.ignoresCachedData = true;
    // 0 (and any value that is not a positive time) means the default.
    if (!(request.timeoutInterval > 0))
        request.timeoutInterval = kDefaultTimeoutInterval;
    auto contentType = m_requestHeader.find("Content-Type");
    m_requestHeader["Content-Type"] = contentType == m_requestHeader.end()
                                          ? std::string(kJsonContentType)
                                          : contentType->second + "; " + kJsonContentType;
    for (const auto& [name, value] : m_requestHeader)
        request.allHTTPHeaderFields[name] = value;

    const QNetworkRequest networkRequest = networkRequestFor(request);
    const QByteArray method = QByteArray::fromStdString(request.httpMethod);
    std::optional<QByteArray> body;
    if (request.httpBody)
        body = QByteArray(reinterpret_cast<const char*>(request.httpBody->data()),
                          static_cast<qsizetype>(request.httpBody->size()));
    const std::string url = request.url;

    // The callbacks and the object travel to the network thread and back as one parcel that only
    // the main thread opens and destroys, so nothing the caller captured dies on another thread.
    auto* pending =
        new Pending{shared_from_this(), std::move(success), std::move(failure), std::chrono::steady_clock::now()};
    // Both paths below end in finishOnMain, which takes the parcel over. A new path that skipped
    // it would leak the parcel and leave the caller without an answer.
    NetworkThread::run([networkRequest, method, body, url, pending] {
        if (!isWebUrl(networkRequest.url())) {
            finishOnMain(pending, Outcome{true, unsupportedUrlError(url), {}, 0, 0});
            return;
        }
        // A session of its own for this one exchange, finished with it.
        auto* manager = new QNetworkAccessManager;
        QNetworkReply* reply = send(*manager, networkRequest, method, body);
        QObject::connect(reply, &QNetworkReply::finished, reply, [manager, reply, pending] {
            Outcome outcome;
            outcome.httpStatus = httpStatusOf(reply);
            outcome.failed = !replyArrived(reply);
            if (outcome.failed) {
                outcome.error = errorOf(reply);
            } else {
                const QByteArray data = reply->readAll();
                outcome.data.assign(data.begin(), data.end());
            }
            // This code runs inside a signal that the reply is still emitting, so the reply must
            // not be deleted directly.
            reply->deleteLater();
            manager->deleteLater();
            finishOnMain(pending, std::move(outcome));
        });
    });
}

// Takes ownership of `pending` whatever the outcome; the network thread must not touch it after
// this call.
void QBNetworkRequest::finishOnMain(Pending* pending, Outcome outcome) {
    // The time is taken on the network thread, as soon as the answer is there.
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pending->started).count();
    platform::dispatchMain([pending, outcome = std::move(outcome)] {
        std::unique_ptr<Pending> parcel(pending);
        parcel->self->deliver(outcome, parcel->success, parcel->failure);
    });
}

// Calls the matching callback, then the maintenance handler for a status of 500 or above. Such a
// reply can well be a success here: a 503 first gives the success callback its body, and the
// handler runs afterwards. The tag is read at this moment, not when the request was made.
void QBNetworkRequest::deliver(const Outcome& outcome, const Success& success, const Failure& failure) const {
    if (outcome.failed) {
        if (failure)
            failure(outcome.error, m_tag, outcome.seconds);
    } else if (success) {
        success(outcome.data, m_tag, outcome.seconds);
    }
    if (outcome.httpStatus > 499) {
        std::function<void()> handler;
        {
            // Copied under the lock and called without it, so the handler may call
            // setMaintenanceHandler without a deadlock.
            std::lock_guard lock(g_handlerMutex);
            handler = g_maintenanceHandler;
        }
        if (handler)
            handler();
    }
}

void QBNetworkRequest::downloadUrl(const std::string& url, double timeoutInterval, const std::string& savePath,
                                   DownloadProgress downloadProgrees, DownloadSuccess downloadSuccess,
                                   DownloadFailure downloadFailure) {
    auto self = shared_from_this();
    if (!platform::isMainThread()) {
        // Downloads report on the main thread, so they also start there.
        platform::dispatchMain(
            [self, url, timeoutInterval, savePath, downloadProgrees, downloadSuccess, downloadFailure] {
                self->downloadUrl(url, timeoutInterval, savePath, downloadProgrees, downloadSuccess, downloadFailure);
            });
        return;
    }
    // Reached only on the main thread, so these fields need no lock. A second call on the same
    // object overwrites them, while a download already running goes on with its own copies.
    m_downloadProgrees = std::move(downloadProgrees);
    m_downloadSuccess = std::move(downloadSuccess);
    m_downloadFailure = std::move(downloadFailure);
    m_downloadStartTime = std::chrono::system_clock::now();
    m_savePath = savePath;
    startDownload(url, timeoutInterval);
}

// Relies on the start time and save path that downloadUrl has just set: both optionals are read
// unchecked.
void QBNetworkRequest::startDownload(const std::string& url, double timeoutInterval) {
    auto download = std::make_shared<Download>();
    download->generation = ++g_downloadGeneration;
    m_downloadGeneration = download->generation;
    download->start = *m_downloadStartTime;
    download->savePath = *m_savePath;
    download->progress = m_downloadProgrees;
    download->success = m_downloadSuccess;
    download->failure = m_downloadFailure;

    auto self = shared_from_this();
    const QUrl address(QString::fromStdString(url));
    download->file = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/velmora-download-XXXXXX");
    if (!isWebUrl(address) || !download->file->open()) {
        download->localError = isWebUrl(address)
                                   ? NetworkError{NetworkError::kLocalFileError, "Cannot create a temporary file"}
                                   : unsupportedUrlError(url);
        // No request was sent, so no finished signal will come; finishDownload is called by hand
        // and finds the reply null.
        platform::dispatchMain([self, download] { self->finishDownload(*download); });
        return;
    }

    QNetworkRequest request(address);
    request.setTransferTimeout(
        timeoutMilliseconds(timeoutInterval > 0 ? timeoutInterval : kDefaultDownloadTimeoutInterval));
    download->manager = new QNetworkAccessManager;
    download->reply = download->manager->get(request);
    // The lambdas own the download and the object; both references are released when the reply is
    // destroyed with its connections.
    QObject::connect(download->reply, &QNetworkReply::readyRead, download->reply,
                     [self, download] { self->writeDownloadedChunk(*download); });
    QObject::connect(download->reply, &QNetworkReply::finished, download->reply,
                     [self, download] { self->finishDownload(*download); });
}

void QBNetworkRequest::writeDownloadedChunk(Download& download) {
    if (download.localError)
        return;
    const QByteArray chunk = download.reply->readAll();
    if (chunk.isEmpty())
        return;
    if (download.file->write(chunk) != chunk.size()) {
        // Has to be set before abort, which emits finished at once: finishDownload then runs
        // inside this call, where localError stops a further write and gives the failure callback
        // the right reason.
        download.localError = NetworkError{NetworkError::kLocalFileError, "Cannot write the downloaded data"};
        download.reply->abort();
        return;
    }
    download.written += chunk.size();
    if (download.progress)
        download.progress(download.written, expectedLength(download.reply),
                          secondsBetween(download.start, std::chrono::system_clock::now()));
}

void QBNetworkRequest::finishDownload(Download& download) {
    // Bytes may still be unread when finished arrives. They are drained before the verdict, since
    // this last write can itself set localError.
    if (download.reply)
        writeDownloadedChunk(download);
    const bool failed = download.localError || !download.reply || !replyArrived(download.reply);
    if (failed) {
        if (download.failure)
            download.failure(download.localError ? *download.localError : errorOf(download.reply));
    } else if (download.success) {
        const Date finish = std::chrono::system_clock::now();
        const QString temporaryPath = download.file->fileName();
        const QString destination = QString::fromStdString(download.savePath);
        // Takes the deletion away from the temporary file object; from here on the code itself
        // removes the file if the move fails. On the other paths the object still deletes it.
        download.file->setAutoRemove(false);
        download.file->close();
        // QFile::rename does not overwrite, so an old file at the destination has to go first.
        if (QFileInfo::exists(destination))
            QFile::remove(destination);
        const bool moved = !destination.isEmpty() && QFile::rename(temporaryPath, destination);
        if (!moved)
            QFile::remove(temporaryPath);
        // The first argument tells whether the file reached the save path: an empty path or a
        // failed move still ends in this callback, with false.
        download.success(moved, expectedLength(download.reply), download.start, finish,
                         secondsBetween(download.start, finish));
    }
    // Another download may have started on this object meanwhile, even from the callback above. If
    // this one is number 1 and the object now holds 2, the fields belong to number 2 and must
    // stay.
    if (m_downloadGeneration == download.generation)
        clearDownloadFields();
    // The reply is a child of the manager and is deleted with it, once control is back in the
    // event loop.
    if (download.manager)
        download.manager->deleteLater();
}

void QBNetworkRequest::clearDownloadFields() {
    m_savePath.reset();
    m_downloadStartTime.reset();
    m_downloadProgrees = nullptr;
    m_downloadSuccess = nullptr;
    m_downloadFailure = nullptr;
}
