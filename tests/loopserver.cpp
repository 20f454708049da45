/*
 * Gathers what each connection sends until its request head is complete, logs the hit, and then
 * sends one closing reply or a running feed of events. serve() is called for each batch of bytes
 * and picks answer() or feed() from the Reply stored for the path. It all runs on the owner
 * thread's event loop, so a test must keep that loop turning while it waits.
 */
#include "tests/loopserver.h"

#include <QColor>
#include <QPointer>
#include <QTimer>
#include <utility>

LoopServer::LoopServer(QObject* parent, const QHostAddress& host) : QObject(parent), m_host(host) {
    m_clock.start();
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
    m_server.listen(m_host, 0);
}

QByteArray LoopServer::colourPage(QRgb c, const QByteArray& script) {
    return "<!doctype html><html><head><title>p</title></head><body "
           "style='margin:0;height:100vh;background:" +
           QColor(c).name().toLatin1() + "'>" +
           (script.isEmpty() ? QByteArray() : "<script>" + script + "</script>") + "</body></html>";
}

QString LoopServer::url(const QString& path) const {
    return QStringLiteral("http://%1:%2%3").arg(m_host.toString()).arg(m_server.serverPort()).arg(path);
}

QList<LoopServer::Hit> LoopServer::hits(const std::function<bool(const QByteArray&)>& keep) const {
    QList<Hit> out;
    for (const Hit& h : m_hits)
        if (!keep || keep(h.path)) out << h;
    return out;
}

void LoopServer::serve(QTcpSocket* s) {
    // A head may arrive in several reads, so the bytes wait here per socket until the blank line.
    // buf refers into the hash, so the path and the head are copied out before the entry is
    // removed.
    QByteArray& buf = m_buffers[s];
    buf += s->readAll();
    const int end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    // "GET /a?x=1 HTTP/1.1" gives "/a?x=1": the query stays in the path, so a reply set for "/a"
    // does not match it.
    const QList<QByteArray> first = buf.left(buf.indexOf("\r\n")).split(' ');
    const QByteArray path = first.size() > 1 ? first[1] : QByteArray("/");
    m_hits << Hit{path, m_clock.elapsed(), buf.left(end)};
    m_buffers.remove(s);
    Reply r = m_replies.value(path);
    if (r.eventEveryMs > 0) {
        feed(s, r);
        return;
    }
    if (r.body.isEmpty())
        r.body = "<!doctype html><html><body style='background:#222;color:#eee'><h1>" + path +
                 "</h1></body></html>";
    if (r.delayMs > 0) {
        // The socket is deleted once the client disconnects, which can happen during the delay;
        // the guarded pointer is then null and nothing is written.
        QPointer<QTcpSocket> later(s);
        const int delay = std::exchange(r.delayMs, 0);
        QTimer::singleShot(delay, this, [this, later, r] {
            if (later) answer(later, r);
        });
        return;
    }
    answer(s, r);
}
void LoopServer::answer(QTcpSocket* s, const Reply& r) {
    // With neverFinish a 20-byte body is announced as 1000020 bytes and the connection stays open,
    // so the client goes on waiting for the rest.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Type: " + r.contentType +
                      (r.location.isEmpty() ? QByteArray() : "\r\nLocation: " + r.location) +
                      "\r\nCache-Control: no-store\r\nConnection: close\r\n" + r.headers +
                      "Content-Length: " + QByteArray::number(r.body.size() + (r.neverFinish ? 1000000 : 0)) +
                      "\r\n\r\n";
    s->write(head + r.body);
    if (!r.neverFinish) s->disconnectFromHost();
}

void LoopServer::feed(QTcpSocket* s, const Reply& r) {
    s->write(
        "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
        "Connection: close\r\n\r\n");
    // The timer goes with the socket, when the page closes it.
    auto* t = new QTimer(s);
    connect(t, &QTimer::timeout, s, [s, t, event = r.event, n = 0]() mutable {
        s->write("data: " + (event ? event(n) : QByteArray::number(n)) + "\n\n");
        ++n;
        if (s->state() != QAbstractSocket::ConnectedState) t->stop();
    });
    t->start(r.eventEveryMs);
}
