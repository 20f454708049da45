#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>

// A tiny HTTP server on the loopback address for tests and benchmarks: it
// answers every GET with the reply set for its path (a page, a redirect, a
// feed of server-sent events) or a small page naming the path, and records
// which path was asked for, and when (ms since the server started). What it
// sees is what the program really did.
class LoopServer : public QObject {
public:
    struct Hit {
        QByteArray path;
        qint64 ms;
        QByteArray head = {};  // the request line and its headers, as sent
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        bool neverFinish = false;  // headers and part of the body, then silence
        int delayMs = 0;           // the answer comes this much later
        QByteArray headers = {};   // more header lines, each ending in \r\n
        QByteArray location = {};  // a Location header (with a 3xx status: a redirect)
        // A feed of server-sent events (text/event-stream): the connection
        // stays open and gets "data: <event(n)>" every eventEveryMs, n
        // counting from 0, until the page goes; body and the others unused.
        int eventEveryMs = 0;
        std::function<QByteArray(int)> event = {};
    };

    // Listens on `host`, a loopback address: 127.0.0.1 by default; 127.0.0.2
    // and the others of 127/8 serve as further sites.
    explicit LoopServer(QObject* parent = nullptr, const QHostAddress& host = QHostAddress::LocalHost);

    QString url(const QString& path) const;
    // A page of one colour from edge to edge, with a script if given: a
    // screen grab says which page is on screen.
    static QByteArray colourPage(QRgb colour, const QByteArray& script = {});
    // Replies for a path; others get a small page naming the path.
    void setReply(const QByteArray& path, Reply r) { m_replies.insert(path, std::move(r)); }
    // Only the hits whose path passes the filter (the browser also asks for a
    // favicon, which says nothing of the program).
    QList<Hit> hits(const std::function<bool(const QByteArray&)>& keep = {}) const;
    qint64 now() const { return m_clock.elapsed(); }
    void restartClock() { m_clock.restart(); }

private:
    void serve(QTcpSocket* s);
    void answer(QTcpSocket* s, const Reply& r);
    void feed(QTcpSocket* s, const Reply& r);

    QHostAddress m_host;
    QTcpServer m_server;
    QElapsedTimer m_clock;
    QList<Hit> m_hits;
    QHash<QByteArray, Reply> m_replies;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
