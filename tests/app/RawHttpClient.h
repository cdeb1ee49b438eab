/*
 * Sends one HTTP request over a plain blocking socket and hands the parsed answer back through a
 * future. The worker connects, writes the request, and then reads until the answer is complete,
 * parsing the header as soon as it has arrived whole. Failures show in the fields of the answer.
 * The future comes from std::async, so its destructor waits for the request to end; a caller who
 * drops it blocks there.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>

#include <future>
#include <map>
#include <string>

namespace apptest {

// A refused or timed-out connection leaves connected false; a connection that brings no whole
// header leaves status 0 and the body empty.
struct RawHttpAnswer {
    bool connected = false;
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    QByteArray body;
};

// One blocking HTTP/1.1 request, read until its Content-Length is complete or the peer closes.
// Runs on a thread of its own (std::async), so the caller's thread may be busy meanwhile.
inline std::future<RawHttpAnswer> rawHttp(QHostAddress address, quint16 port, std::string method, std::string path) {
    // The arguments are captured by copy because the caller may have returned before the thread
    // uses them.
    return std::async(std::launch::async, [=] {
        RawHttpAnswer answer;
        QTcpSocket socket;
        socket.connectToHost(address, port);
        if (!socket.waitForConnected(3000))
            return answer;
        answer.connected = true;
        std::string request = method + " " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        socket.write(request.data(), qint64(request.size()));
        socket.waitForBytesWritten(3000);
        QByteArray raw;
        qsizetype headerEnd = -1;
        qsizetype length = -1;
        auto complete = [&] {
            // The header is parsed once, on the first call that finds the blank line; -1 means not
            // found yet.
            if (headerEnd < 0 && (headerEnd = raw.indexOf("\r\n\r\n")) >= 0) {
                const QList<QByteArray> lines = raw.left(headerEnd).split('\n');
                // "HTTP/1.1 200 OK" split at the spaces gives "200" at index 1. value() yields an
                // empty text for a line too short, which becomes status 0.
                answer.status = lines.value(0).trimmed().split(' ').value(1).toInt();
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        answer.headers[lines[i].left(colon).trimmed().toLower().toStdString()] =
                            lines[i].mid(colon + 1).trimmed().toStdString();
                }
                if (auto it = answer.headers.find("content-length"); it != answer.headers.end())
                    length = std::stoll(it->second);
            }
            // The 4 is the blank-line mark itself: with headerEnd 100 and length 20, raw needs 124
            // bytes.
            return headerEnd >= 0 && length >= 0 && raw.size() - headerEnd - 4 >= length;
        };
        while (!complete() && socket.waitForReadyRead(3000))
            raw += socket.readAll();
        // Without a Content-Length, -1 takes everything after the header.
        if (headerEnd >= 0)
            answer.body = raw.mid(headerEnd + 4, length >= 0 ? length : -1);
        return answer;
    });
}

} // namespace apptest
