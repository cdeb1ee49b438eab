/*
 * Turns a named event into a JSON object and a table row, then uploads everything the event table
 * holds, one request per group of rows. Control runs from `event` onto a new queue, through
 * `record` and `report`, to `upload`, whose completion deletes the sent rows once the service
 * answers with status 1. Until then the rows stay, so an event that could not be sent goes out
 * with a later one. Building the object fetches the public IP address over a small blocking HTTP
 * client, so `record` belongs on a background queue.
 */
#include "BaseViewModel/AnalyticsViewModel.h"

#include "BaseViewModel/UserViewModel.h"
#include "Mapper/AuthorityInfoMapper.h"
#include "Mapper/DateStringMapper.h"
#include "common/UIUtils.h"
#include "platform/Bundle.h"
#include "platform/SerialQueue.h"
#include "service/QBNetworkClient.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>

#include <chrono>
#include <map>

using nlohmann::ordered_json;

namespace {

constexpr int kIpEchoTimeoutMs = 10000;
constexpr qint64 kIpEchoMaxReply = 16 * 1024;

// Code points of a UTF-8 text; none when it is not valid UTF-8.
std::optional<std::size_t> utf8Length(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    // fromUtf8 does not fail on malformed input but puts replacement characters in its place, so
    // bad bytes show up only as a difference after converting back.
    if (text.toUtf8() != bytes)
        return std::nullopt;
    // UCS-4 counts a character outside the basic plane as one, where QString::size() would count
    // its two surrogates.
    return static_cast<std::size_t>(text.toUcs4().size());
}

// A plain HTTP/1.0 GET answering the body of a 2xx reply; none on any failure or after the
// time-out for the whole exchange. Blocking sockets work on a queue thread without an event loop.
std::optional<QByteArray> httpGet(const QUrl& url)
{
    if (!url.isValid() || url.scheme() != "http" || url.host().isEmpty())
        return std::nullopt;
    // Connecting, writing and reading share this deadline: if connecting takes 4 of the 10
    // seconds, the later waits have 6 left between them.
    const QDeadlineTimer deadline(kIpEchoTimeoutMs);
    QTcpSocket socket;
    socket.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return std::nullopt;
    // port() is -1 when the URL names none, so the Host header carries a port only when one was
    // written out.
    const QString host = url.port() > 0 ? url.host() + ":" + QString::number(url.port()) : url.host();
    socket.write("GET " + url.path(QUrl::FullyEncoded).toUtf8() + " HTTP/1.0\r\nHost: " + host.toUtf8() +
                 "\r\nAccept: text/plain\r\nConnection: close\r\n\r\n");
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return std::nullopt;
    QByteArray reply;
    for (;;) {
        reply += socket.readAll();
        if (reply.size() > kIpEchoMaxReply || deadline.hasExpired())
            return std::nullopt;
        // A closed socket may still hold unread bytes, so the loop ends here only when the
        // connection is gone and the buffer is empty.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        // A false return can mean a time-out, an error or a normal close; the error code tells
        // them apart, and only the remote close counts as success.
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            if (socket.error() != QAbstractSocket::RemoteHostClosedError)
                return std::nullopt;
            reply += socket.readAll();
            break; // the server closed the connection: the end of an HTTP/1.0 reply
        }
    }

    const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    // "HTTP/1.1 200 OK" splits into "HTTP/1.1", "200" and "OK". The first digit of the second
    // piece decides, so 204 passes while 301 fails; redirects are not followed.
    const QList<QByteArray> statusLine = reply.left(reply.indexOf("\r\n")).split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/") || !statusLine[1].startsWith('2'))
        return std::nullopt;
    QByteArray body = reply.mid(headerEnd + 4);
    // Content-Length is optional: without it the body is all that came before the close. With a
    // stated 20, a body of 12 bytes is rejected and one of 25 is cut to 20.
    for (const QByteArray& line : reply.left(headerEnd).split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.toLower().startsWith("content-length:")) {
            bool ok = false;
            const qlonglong length = trimmed.mid(15).trimmed().toLongLong(&ok);
            if (!ok || length < 0 || length > body.size())
                return std::nullopt; // cut short
            body.truncate(length);
        }
    }
    return body;
}

} // namespace

AnalyticsViewModel::AnalyticsViewModel()
{
    m_eventDao.createTable();
}

AnalyticsViewModel::~AnalyticsViewModel() = default;

std::optional<User> AnalyticsViewModel::user() const
{
    return UserViewModel::sharedBaseViewModel().user();
}

void AnalyticsViewModel::event(const std::optional<std::string>& name, const std::optional<ordered_json>& desc)
{
    if (!name)
        return;
    // A queue of its own per event: events run side by side, and only this one waits for its IP.
    platform::SerialQueue::create("event")->async([this, name = *name, desc] {
        // The order matters: `report` reads the table, so storing first puts the new event into
        // its own upload.
        record(name, desc);
        report();
    });
}

void AnalyticsViewModel::record(const std::string& name, const std::optional<ordered_json>& desc)
{
    const ordered_json object = eventObject(name, desc);
    m_eventDao.add(eventRow(name, object));
}

ordered_json AnalyticsViewModel::eventObject(const std::string& name, const std::optional<ordered_json>& desc)
{
    const std::optional<User> held = user();
    ordered_json object = ordered_json::object();
    object["project"] = kProject;
    object["time"] = getCurrentTimeCho();
    object["event"] = name;
    // A user id of 42 gives "42"; with nobody signed in, or an id below 1, the UUID text takes its
    // place.
    object["distinct_id"] = held && held->userId() >= 1 ? std::to_string(held->userId()) : UIUtils::getUUID();
    // The fixed properties are assigned after this copy and so replace caller entries of the same
    // name. A description that is not a JSON object is dropped.
    ordered_json properties = desc && desc->is_object() ? *desc : ordered_json::object();
    properties["$os"] = "Mac";
    properties["$app_version"] = kClientVersion;
    // The slow step: it can block for about ten seconds, and a failed lookup stores an empty
    // string rather than losing the event.
    properties["$ip"] = getIp();
    properties["is_vip"] = getIsVipOrNo();
    object["properties"] = std::move(properties);
    return object;
}

EventInfo AnalyticsViewModel::eventRow(const std::string& name, const ordered_json& eventObject) const
{
    const std::optional<User> held = user();
    EventInfo row;
    // Signed out is stored as id 0 with an empty token, so such rows share one upload group.
    row.setUserId(held ? held->userId() : 0);
    row.setToken(held ? held->token().value_or("") : std::string());
    row.setName(name);
    // The row keeps the complete event object, not just the caller's description.
    row.setDesc(eventObject);
    row.setOs(kOs);
    row.setAppVersion(std::string(kClientVersion));
    row.setPackageName(AuthorityInfoMapper::bundleIdentifier());
    row.setSource(std::string(kProject));
    row.setSourceVersion(std::string(kClientVersion));
    row.setTime(DateStringMapper::dateToString(std::chrono::system_clock::now(), std::string("yyyyMMddHHmmssSSS")));
    return row;
}

std::string AnalyticsViewModel::getIp() const
{
    QUrl url(QString::fromStdString(platform::Bundle::mainBundle().setting("IpEchoURL")));
    // Dropping final slashes leaves exactly one before "txt": the paths "/ip", "/ip/" and "/ip//"
    // all become "/ip/txt", and an empty path becomes "/txt".
    QString path = url.path();
    while (path.endsWith('/'))
        path.chop(1);
    url.setPath(path + "/txt");
    const std::optional<QByteArray> body = httpGet(url);
    if (!body)
        return {};
    const std::optional<std::size_t> length = utf8Length(*body);
    const std::string text = body->toStdString();
    if (!length || *length > kMaxIpLength || UIUtils::isBlankString(text))
        return {};
    return text;
}

int AnalyticsViewModel::getIsVipOrNo() const
{
    const UserViewModel& account = UserViewModel::sharedBaseViewModel();
    // Tested first so that signed out (-1) stays distinct from signed in without VIP (0). A
    // signed-in account that yields no user also counts as 0.
    if (!account.isLogin())
        return -1;
    const std::optional<User> held = account.user();
    return held && held->isVip() ? 1 : 0;
}

std::string AnalyticsViewModel::getCurrentTimeCho() const
{
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

void AnalyticsViewModel::recordEvent()
{
    QBNetworkClient::sharedQBNetworkClient().recordToGA();
}

std::vector<std::vector<EventInfo>> AnalyticsViewModel::groupRows(const std::vector<EventInfo>& rows)
{
    std::vector<std::vector<EventInfo>> groups;
    std::map<std::string, std::size_t> groupOfKey;
    for (const EventInfo& row : rows) {
        const std::string key = std::to_string(row.userId()) + row.token().value_or("");
        // groups.size() is the index the new group is about to get; for a known key try_emplace
        // changes nothing and returns the stored index. Rows of accounts A, B, A give the groups
        // [A, A] and [B].
        auto [found, inserted] = groupOfKey.try_emplace(key, groups.size());
        if (inserted)
            groups.emplace_back();
        groups[found->second].push_back(row);
    }
    return groups;
}

void AnalyticsViewModel::report()
{
    for (std::vector<EventInfo>& group : groupRows(m_eventDao.getInfoArray()))
        upload(std::move(group));
}

void AnalyticsViewModel::upload(std::vector<EventInfo> rows)
{
    ordered_json entries = ordered_json::array();
    for (const EventInfo& row : rows) {
        ordered_json entry = ordered_json::object();
        // A column without a value is left out of the entry instead of being sent as null.
        if (row.name())
            entry["name"] = *row.name();
        if (row.desc())
            entry["desc"] = *row.desc();
        if (row.time())
            entry["time"] = *row.time();
        entries.push_back(std::move(entry));
    }
    // Needs at least one row, which holds because `groupRows` creates a group only together with
    // its first row. It is a copy because the completion below takes over `rows`.
    const EventInfo last = rows.back();
    client().reportWithDictionary(
        last, entries,
        [this, rows = std::move(rows)](bool, std::int32_t status, const std::optional<std::string>&,
                                       const std::optional<ordered_json>&) {
            if (status != 1)
                return; // kept for the next upload
            // Off the main thread: a busy database must not stall the interface.
            platform::SerialQueue::create("event")->async([this, rows] {
                // The closure carries the uploaded rows themselves, so events stored since the
                // upload began are not passed to the delete.
                for (const EventInfo& row : rows)
                    m_eventDao.remove(row);
            });
        });
}
