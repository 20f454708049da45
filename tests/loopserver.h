#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <utility>

// A tiny HTTP server on the loopback address for tests and benchmarks: it
// answers every GET with a small page and records which path was asked for,
// and when (ms since the server started). What it sees is what the program
// really did.
class LoopServer : public QObject {
public:
    struct Hit {
        QByteArray path;
        qint64 ms;
    };
    struct Reply {
        int status = 200;
        QByteArray contentType = "text/html; charset=utf-8";
        QByteArray body;
        bool neverFinish = false;  // headers and part of the body, then silence
        int delayMs = 0;           // the answer comes this much later
    };

    // Listens on `host`, a loopback address: 127.0.0.1 by default; 127.0.0.2
    // and the others of 127/8 serve as further sites.
    explicit LoopServer(QObject* parent = nullptr, const QHostAddress& host = QHostAddress::LocalHost)
        : QObject(parent), m_host(host) {
        m_clock.start();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
        m_server.listen(m_host, 0);
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://%1:%2%3").arg(m_host.toString()).arg(m_server.serverPort()).arg(path);
    }
    // Replies for a path; others get a small page naming the path.
    void setReply(const QByteArray& path, Reply r) { m_replies.insert(path, std::move(r)); }
    // Only the hits whose path passes the filter (the browser also asks for a
    // favicon, which says nothing of the program).
    QList<Hit> hits(const std::function<bool(const QByteArray&)>& keep = {}) const {
        QList<Hit> out;
        for (const Hit& h : m_hits)
            if (!keep || keep(h.path)) out << h;
        return out;
    }
    qint64 now() const { return m_clock.elapsed(); }
    void restartClock() { m_clock.restart(); }

private:
    void serve(QTcpSocket* s) {
        QByteArray& buf = m_buffers[s];
        buf += s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
        m_buffers.remove(s);
        const QByteArray path = first.size() > 1 ? first[1] : QByteArray("/");
        m_hits << Hit{path, m_clock.elapsed()};
        Reply r = m_replies.value(path);
        if (r.body.isEmpty())
            r.body = "<!doctype html><html><body style='background:#222;color:#eee'><h1>" + path +
                     "</h1></body></html>";
        if (r.delayMs > 0) {
            QPointer<QTcpSocket> later(s);
            const int delay = std::exchange(r.delayMs, 0);
            QTimer::singleShot(delay, this, [this, later, r] {
                if (later) answer(later, r);
            });
            return;
        }
        answer(s, r);
    }
    void answer(QTcpSocket* s, const Reply& r) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) +
                          " X\r\nContent-Type: " + r.contentType +
                          "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(r.body.size() + (r.neverFinish ? 1000000 : 0)) + "\r\n\r\n";
        s->write(head + r.body);
        if (!r.neverFinish) s->disconnectFromHost();
    }

    QHostAddress m_host;
    QTcpServer m_server;
    QElapsedTimer m_clock;
    QList<Hit> m_hits;
    QHash<QByteArray, Reply> m_replies;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};
