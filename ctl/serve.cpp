/*
 * Serves one list to a browser over HTTP or HTTPS: three page files and a JSON interface under
 * /api/. run opens the database, listens and starts the event loop; Listener makes each connection
 * and puts a Guard ahead of Qt's HTTP parser; Server::answer then leads the request through the
 * host, session and token checks to a handler. A handler returns a Reply, either a finished Answer
 * or work for m_pool, whose result comes back through finish. Sessions, sign-in tries, the change
 * count and the list's connection are used on the serving thread only and so have no locks.
 */
#include "ctl/serve.h"

#include <sodium.h>
#include <unistd.h>

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>
#include <QUrlQuery>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "ctl/duration.h"
#include "ctl/formats.h"
#include "ctl/programlink.h"
#include "ctl/remote.h"
#include "ctl/screens.h"
#include "ctl/secretline.h"
#include "ctl/webpassword.h"
#include "store/address.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/entry.h"
#include "store/heartbeat.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/pageoptions.h"
#include "store/password.h"
#include "store/progfolder.h"
#include "store/serveraddress.h"

namespace serve {
namespace {

constexpr int kOk = 0, kFailed = 1, kUsage = 2;
// The most addresses one add takes, as the Add dialog's twenty boxes.
constexpr int kMaxAdd = 20;
// A request's header block longer than this is refused.
constexpr qsizetype kMaxHead = 64 * 1024;
// Requests that wait for screens or the program at once, each on a thread of
// its own; one more is refused until one of them is answered.
constexpr int kMaxWaiting = 16;
constexpr int kRetryAfter = 5;  // seconds, zentrovactl's wait for the screens
const QByteArray kCookie = QByteArrayLiteral("zentrova-session");
// A form or link on another site cannot set a header of its own, and no answer here permits
// cross-origin requests, so a change has to come from a page that was given the token.
const QByteArray kTokenHeader = QByteArrayLiteral("x-zentrova-token");

// Gives two hex digits a byte: 32 bytes make a text of 64, which a cookie or a header takes
// without quoting. sodium_init has to have run before, as run sees to.
QByteArray randomHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return raw.toHex();
}

// sodium_memcmp takes equally long wherever the first difference lies, so its duration does not
// tell how much of a guess was right. Two empty values count as different, since a missing header
// reads as empty and must not match.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    return a.size() == b.size() && !a.isEmpty() &&
           sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

// The page's files are built into the program as Qt resources. A name that cannot be opened gives
// empty bytes, not an error.
QByteArray resource(const QString& name) {
    QFile f(QStringLiteral(":/web/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One answer: its status, type, body and the headers beyond those.
struct Answer {
    int status = 200;
    QByteArray type = "application/json";
    QByteArray body;
    // send adds its own fixed headers to these. writeRaw does not write them at all, so an answer
    // that depends on one has to go through send.
    QList<QPair<QByteArray, QByteArray>> headers;
};

// What a request comes to: its answer now, or the work that waits (for the
// screens, the program) and comes to the answer later, off the serving
// thread. The work holds copies of what it needs, never the server.
struct Reply {
    // Implicit, so that a handler that returns a Reply can simply return json(...) or plain(...).
    Reply(Answer a) : now(std::move(a)) {}  // NOLINT: every answer is a reply
    // respond goes by whether `later` is set; `now` then keeps its defaults and is not sent.
    explicit Reply(std::function<Answer()> work) : later(std::move(work)) {}
    Answer now;
    std::function<Answer()> later;
};

Answer json(int status, const QJsonObject& o) {
    return {status, "application/json", QJsonDocument(o).toJson(QJsonDocument::Compact), {}};
}
Answer plain(int status, const QByteArray& text) {
    return {status, "text/plain; charset=utf-8", text + '\n', {}};
}
// A method the path does not take, with those it does.
Answer wrong(const char* allow) {
    Answer a = plain(405, "that method is not taken here");
    a.headers << qMakePair(QByteArray("Allow"), QByteArray(allow));
    return a;
}
// The error form of the JSON interface. "fields" is there only when single inputs are to blame,
// keyed by the input's name or, for added addresses, by its place counted from 0.
Answer refusal(int status, const QString& error, const QJsonObject& fields = {}) {
    QJsonObject o{{QStringLiteral("error"), error}};
    if (!fields.isEmpty()) o.insert(QStringLiteral("fields"), fields);
    return json(status, o);
}

// Used by writeRaw alone; answers sent through Qt's responder do not pass here. A status newly
// given to writeRaw needs its case, or it goes out with the default's words.
const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Content";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 503:
            return "Service Unavailable";
        default:
            return "Internal Server Error";
    }
}

// An answer written straight to a socket, for what is refused before the
// HTTP server has a request to answer (a body too long); the connection
// closes after it.
void writeRaw(QTcpSocket* socket, const Answer& a) {
    // The length is that of the body as sent, so the client knows the answer is complete even
    // while its own upload is still being read away.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason(a.status) + "\r\n";
    head += "Content-Type: " + a.type + "\r\nContent-Length: " + QByteArray::number(a.body.size()) +
            "\r\nConnection: close\r\n\r\n";
    socket->write(head + a.body);
}

// Watches a connection's bytes ahead of the HTTP server, which reads a
// request whole before it is handed on: a header block that says the body is
// longer than kMaxBody (or sends it in chunks, which the page never does) is
// answered here and the rest read away unkept, so that no such body is ever
// held. It reads no more of a request than where its header block ends and
// its Content-Length.
class Guard : public QObject {
public:
    // As the socket's child the Guard is deleted with it, so m_socket stays valid for as long as
    // look can be called.
    explicit Guard(QTcpSocket* socket) : QObject(socket), m_socket(socket) {
        // Connected before the server's own handler: it runs first.
        connect(socket, &QIODevice::readyRead, this, &Guard::look);
    }

private:
    void look() {
        // After a refusal nothing is parsed any more. Each arrival is read away, so the HTTP
        // server finds an empty buffer, and its size comes off m_drain; at 0 the client has sent
        // what it announced and the connection can close.
        if (m_refused) {
            m_drain -= m_socket->readAll().size();
            if (m_drain <= 0) m_socket->disconnectFromHost();
            return;
        }
        // peek leaves the bytes in the socket for the HTTP server, whose handler reads them after
        // this one. Bytes still unread at the next signal would be counted a second time, so the
        // state kept between calls relies on that reading.
        const QByteArray data = m_socket->peek(m_socket->bytesAvailable());
        qsizetype pos = 0;
        while (pos < data.size()) {
            // Body bytes are counted, not copied. With 100 to come and 30 here, all 30 are taken
            // and 70 are left; with 130 here, 100 are taken and the loop goes on with the next
            // request's header.
            if (m_bodyLeft > 0) {
                const qint64 take = std::min<qint64>(m_bodyLeft, data.size() - pos);
                m_bodyLeft -= take;
                pos += take;
                continue;
            }
            // How much of this header block earlier signals brought. pos counts in data and `end`
            // in m_head; this is what converts one into the other.
            const qsizetype before = m_head.size();
            m_head.append(data.constData() + pos, data.size() - pos);
            // The blank line may be split between two arrivals, so the search starts three bytes
            // before the new part: with CR LF CR already held, a single LF completes it.
            const qsizetype end = m_head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
            if (end < 0) {
                if (m_head.size() > kMaxHead) refuse(plain(431, "the request's header is too long"), 0);
                return;
            }
            // Only the header bytes that came in data are stepped over: with 10 held before and
            // the blank line at 50, that is 50 + 4 - 10 = 44. The body or the next request starts
            // there.
            pos += end + 4 - before;
            // Stays 0 when the header names no length, as for a GET; the next byte is then taken
            // as the start of another request.
            qint64 length = 0;
            bool chunked = false;
            // mid(1) drops the request line, whose address may hold a colon as well. Splitting at
            // the line feed leaves a carriage return on each line, which trimmed takes off.
            for (const QByteArray& line : m_head.left(end).split('\n').mid(1)) {
                const qsizetype colon = line.indexOf(':');
                if (colon < 0) continue;
                const QByteArray name = line.left(colon).trimmed().toLower();
                const QByteArray value = line.mid(colon + 1).trimmed();
                if (name == "content-length") length = value.toLongLong();
                if (name == "transfer-encoding" && value.toLower() != "identity") chunked = true;
            }
            m_head.clear();
            // Chunks announce no total, so there is nothing to count down: the drain is 0 and the
            // connection closes once the answer is written.
            if (chunked) return refuse(plain(411, "a request body needs a Content-Length"), 0);
            // Left to read away is the announced length less what has come already: of 2000000
            // bytes with 500 of them in data, 1999500.
            if (length > kMaxBody)
                return refuse(plain(413, "a request body may have at most 1048576 bytes"),
                              length - (data.size() - pos));
            m_bodyLeft = length;
        }
    }

    void refuse(const Answer& a, qint64 drain) {
        m_socket->readAll();  // the server's handler gets none of it
        writeRaw(m_socket, a);
        m_refused = true;
        // What the client still sends is read and dropped, so that it reads
        // the answer rather than a reset; at most ten seconds of it.
        m_drain = std::min<qint64>(drain, 64 * kMaxBody);
        // disconnectFromHost still sends what waits in the write buffer, so the answer leaves
        // before the connection closes.
        if (m_drain <= 0) m_socket->disconnectFromHost();
        // Ends the connection also when the client stops sending short of its announced length.
        // The socket is the timer's context, so nothing fires once it has been deleted.
        QTimer::singleShot(10000, m_socket, [s = m_socket] { s->abort(); });
    }

    QTcpSocket* m_socket;
    // The header block gathered so far; empty while a body is being counted.
    QByteArray m_head;
    // Above 0 the next bytes belong to a body, at 0 to a header block. Kept between signals, as
    // either may come in pieces.
    qint64 m_bodyLeft = 0;
    bool m_refused = false;
    qint64 m_drain = 0;
};

// The listening socket: every connection gets its Guard before the HTTP
// server sees it, and under TLS is encrypted here.
class Listener : public QTcpServer {
public:
    // To be set before listen, since incomingConnection reads it for each connection; unset,
    // connections stay unencrypted.
    std::optional<QSslConfiguration> tls;

    // The connection a request came on, while it is there.
    QPointer<QTcpSocket> peer(const QHostAddress& address, quint16 port) const {
        // An unknown address and port give a null pointer, with which respond keeps its answer
        // unwatched.
        return m_peers.value(qMakePair(address.toString(), port));
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        QTcpSocket* socket = nullptr;
        if (tls) {
            auto* s = new QSslSocket(this);
            if (!s->setSocketDescriptor(descriptor)) {
                delete s;
                return;
            }
            s->setSslConfiguration(*tls);
            // The handshake goes on in the event loop. readyRead then announces decrypted bytes,
            // so Guard reads the same text with TLS as without.
            s->startServerEncryption();
            socket = s;
        } else {
            socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                delete socket;
                return;
            }
        }
        // Has to come before addPendingConnection, through which the HTTP server gets the socket
        // and connects its own handler; made later, the Guard would look second.
        new Guard(socket);
        const auto key = qMakePair(socket->peerAddress().toString(), socket->peerPort());
        m_peers.insert(key, socket);
        // The key is captured by value, because a socket being destroyed can no longer be asked
        // for its address.
        connect(socket, &QObject::destroyed, this, [this, key] { m_peers.remove(key); });
        // This override replaces Qt's own making of sockets, so without this call the HTTP server
        // would not learn of the connection.
        addPendingConnection(socket);
    }

private:
    QHash<QPair<QString, quint16>, QPointer<QTcpSocket>> m_peers;
};

struct Session {
    // Given to the page in the answers of /api/signin and /api/session, and expected back in
    // kTokenHeader with a change.
    QByteArray token;
    // When the session was last used, in UTC; the idle limit counts from here.
    QDateTime seen;
};

struct Tries {
    // Kept for each client address. The count outlasts a wait and goes only with a right password,
    // so the next failure makes the wait longer. `until` stays invalid below kFreeTries.
    int failed = 0;
    QDateTime until;
};

class Server : public QAbstractHttpServer {
public:
    Server(Connection& conn, QString location, bool tls, QTextStream& err)
        : m_conn(conn), m_location(std::move(location)), m_tls(tls), m_err(err) {
        // As many threads as respond lets requests wait, so that accepted work finds a thread
        // instead of queueing behind a slow screen.
        m_pool.setMaxThreadCount(kMaxWaiting);
        // A thread that has waited stays for the next one a while.
        m_pool.setExpiryTimeout(60000);
    }
    // The waiting work ends within its wait; its answers, posted to this
    // object, go with it, and the responders before the connections.
    ~Server() override {
        // Running work still needs this object to post its answer, so its end is awaited before
        // any member is touched.
        m_pool.waitForDone();
        m_waiting.clear();
    }

    // Host names a request may name: the address listened on and, on
    // loopback, localhost. Another name is refused: a site that points its
    // own name at this address must not reach the list.
    QStringList hosts;
    // Needed before the first request: handleRequest looks up the client's connection through it.
    const Listener* listener = nullptr;

protected:
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Qt keeps the connection, and reads no further request on it, while
    // the responder is there (also when the client has gone).
    bool handleRequest(const QHttpServerRequest& request, QHttpServerResponder& responder) override {
        respond(std::move(responder), listener->peer(request.remoteAddress(), request.remotePort()),
                answer(request));
        // True for unknown paths as well: answer has already given them their 404.
        return true;
    }
    void missingHandler(const QHttpServerRequest&, QHttpServerResponder& responder) override {
        send(responder, plain(404, "no such page"));
    }
#else
    // The responder writes to the socket it was made with, which Qt deletes
    // when the client goes (a QPointer tells), and Qt reads the next request
    // on a connection while the answer to the one before is still to come.
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override {
        for (const auto& [id, w] : m_waiting)
            if (w.socket == socket) {
                // Sent behind a request still waiting (the page never does
                // that): its answer would come first, so neither comes.
                socket->abort();
                return true;
            }
        respond(makeResponder(request, socket), socket, answer(request));
        return true;
    }
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override {
        QHttpServerResponder responder = makeResponder(request, socket);
        send(responder, plain(404, "no such page"));
    }
#endif

private:
    // A responder kept for an answer still to come, and its connection
    // when it is known (6.5 and later: looked up by the client's address;
    // Qt keeps the connection while the responder is there all the same).
    struct Waiting {
        Waiting(QHttpServerResponder&& r, QPointer<QTcpSocket> s)
            : responder(std::move(r)), socket(s), watched(s) {}
        QHttpServerResponder responder;
        QPointer<QTcpSocket> socket;
        // Whether a connection was known at the start. A null socket alone would not tell one
        // deleted since from one not known to begin with: finish drops the answer of the first and
        // sends that of the second.
        bool watched;
    };

    void respond(QHttpServerResponder&& responder, QPointer<QTcpSocket> socket, Reply reply) {
        if (!reply.later) return send(responder, std::move(reply.now));
        // Counts answers still to come, not busy threads. With 16 waiting the 17th gets a 503 with
        // Retry-After: 5, and its work is dropped unstarted; finished replies went out above and
        // are not limited.
        if (m_waiting.size() >= size_t(kMaxWaiting)) {
            Answer a = refusal(503, QStringLiteral("%1 requests wait for their answers already; try again "
                                                   "in %2 s")
                                        .arg(kMaxWaiting)
                                        .arg(kRetryAfter));
            a.headers << qMakePair(QByteArray("Retry-After"), QByteArray::number(kRetryAfter));
            return send(responder, std::move(a));
        }
        // The thread carries only this number; the responder, which can be moved but not copied,
        // stays in m_waiting on the serving thread.
        const quint64 id = ++m_lastWaiting;
        m_waiting.try_emplace(id, std::move(responder), socket);
        // On the pool's thread `this` serves only to post the answer. The location is copied into
        // the lambda, so the member is not read there.
        m_pool.start([this, id, work = std::move(reply.later), location = m_location] {
            Answer a;
            try {
                a = work();
            } catch (const DbError& e) {
                // The try in answer has been left by the time the work runs, so a DbError has to
                // be turned into an answer here.
                a = refusal(409, serveraddress::scrubbed(e.text(), serveraddress::secrets(location)));
            }
            // Queued, so that finish runs in the event loop of the serving thread, where m_waiting
            // and the sockets belong. mutable allows the answer to be moved out instead of copied.
            QMetaObject::invokeMethod(
                this, [this, id, done = std::move(a)]() mutable { finish(id, std::move(done)); },
                Qt::QueuedConnection);
        });
    }

    // On the serving thread: the answer of work that waited, written when
    // its client is still there.
    void finish(quint64 id, Answer a) {
        // extract frees the request's place among the waiting at once, while node keeps the
        // responder alive to the end of this function.
        auto node = m_waiting.extract(id);
        if (node.empty()) return;
        Waiting& w = node.mapped();
        // The client has gone, so the answer is dropped and the responder goes with node. An
        // unwatched entry is sent regardless, as nothing is known of its connection.
        if (w.watched && (!w.socket || w.socket->state() != QAbstractSocket::ConnectedState)) return;
        send(w.responder, std::move(a));
    }

    void send(QHttpServerResponder& r, Answer a) {
        // no-store because answers may hold the list or a session's token; nosniff holds the
        // browser to the type given.
        a.headers << qMakePair(QByteArray("X-Content-Type-Options"), QByteArray("nosniff"))
                  << qMakePair(QByteArray("Cache-Control"), QByteArray("no-store"))
                  << qMakePair(QByteArray("Referrer-Policy"), QByteArray("no-referrer"));
        // index.html is the one answer of this type. Under this policy the browser loads scripts
        // and styles from this server alone and runs no inline script, so the page's code has to
        // stay in app.js.
        if (a.type.startsWith("text/html"))
            a.headers << qMakePair(
                             QByteArray("Content-Security-Policy"),
                             QByteArray("default-src 'self'; img-src 'self' data:; frame-ancestors 'none'"))
                      << qMakePair(QByteArray("X-Frame-Options"), QByteArray("DENY"));
        const auto status = QHttpServerResponder::StatusCode(a.status);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        QHttpHeaders headers;
        headers.append(QHttpHeaders::WellKnownHeader::ContentType, a.type);
        for (const auto& [k, v] : a.headers) headers.append(k, v);
        r.write(a.body, headers, status);
#else
        // The older interface writes in the protocol's order: a header added after writeBody would
        // come too late.
        r.writeStatusLine(status);
        r.writeHeader("Content-Type", a.type);
        r.writeHeader("Content-Length", QByteArray::number(a.body.size()));
        for (const auto& [k, v] : a.headers) r.writeHeader(k, v);
        r.writeBody(a.body);
#endif
    }

    // A header's value (the name in lower case; the lookup ignores case).
    static QByteArray header(const QHttpServerRequest& request, const QByteArray& name) {
        return request.value(name);
    }

    QByteArray cookie(const QHttpServerRequest& request) const {
        // The browser sends the site's cookies in one header, as name=value parts divided by
        // semicolons. Comparing the name together with its = keeps out a longer name that begins
        // alike; the first match counts.
        for (QByteArray part : header(request, "cookie").split(';')) {
            part = part.trimmed();
            if (part.startsWith(kCookie + '=')) return part.mid(kCookie.size() + 1);
        }
        return {};
    }

    // The session of the request, kept alive by it; null when it has none
    // or it has lapsed.
    Session* session(const QHttpServerRequest& request) {
        const QByteArray id = cookie(request);
        auto it = m_sessions.find(id);
        if (id.isEmpty() || it == m_sessions.end()) return nullptr;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Counted from the last use, not from the sign-in: a page that keeps asking stays signed
        // in.
        if (it->seen.secsTo(now) > kIdleMinutes * 60) {
            m_sessions.erase(it);
            return nullptr;
        }
        it->seen = now;
        // Points into m_sessions. Adding or removing a session may make it invalid, so it is for
        // the current request only.
        return &*it;
    }

    QString shownLocation() const { return serveraddress::shown(m_location); }
    QString scrub(const QString& text) const {
        return serveraddress::scrubbed(text, serveraddress::secrets(m_location));
    }

    Reply answer(const QHttpServerRequest& request) {
        using M = QHttpServerRequest::Method;
        // Decoded in full, so that the test below also sees dots that were sent as %2e.
        const QString path = request.url().path(QUrl::FullyDecoded);
        for (const QString& segment : path.split('/'))
            if (segment == QLatin1String("..") || segment == QLatin1String("."))
                return plain(400, "a path holds no . or .. segment");
        // Tested on loopback without TLS only, as run fills hosts for loopback addresses alone.
        // The entries include the port: localhost:8431 matches, localhost by itself does not.
        if (!hosts.isEmpty() && !m_tls) {
            const QString host = QString::fromLatin1(header(request, "host")).toLower();
            if (!hosts.contains(host)) return plain(421, "this server does not answer for that host name");
        }
        const M method = request.method();
        // Gives nothing for an allowed method and the 405 answer for another, so the caller
        // returns whatever comes out.
        auto only = [&](std::initializer_list<M> allowed, const char* allow) -> std::optional<Answer> {
            for (M m : allowed)
                if (m == method) return std::nullopt;
            return wrong(allow);
        };
        // A fixed table, so no other path reaches the resources. These three need no session,
        // since the page has to load before anyone can sign in.
        static const QHash<QString, QPair<QString, QByteArray>> files{
            {QStringLiteral("/"), {QStringLiteral("index.html"), "text/html; charset=utf-8"}},
            {QStringLiteral("/app.js"), {QStringLiteral("app.js"), "text/javascript; charset=utf-8"}},
            {QStringLiteral("/app.css"), {QStringLiteral("app.css"), "text/css; charset=utf-8"}},
        };
        if (const auto it = files.constFind(path); it != files.constEnd()) {
            if (auto wrong = only({M::Get}, "GET")) return *wrong;
            return Answer{200, it->second, resource(it->first), {}};
        }
        if (path == QLatin1String("/api/signin")) {
            if (auto wrong = only({M::Post}, "POST")) return *wrong;
            return signIn(request);
        }
        if (path == QLatin1String("/api/session")) {
            if (auto wrong = only({M::Get}, "GET")) return *wrong;
            // Answered without a session too. A reloaded page gets its token back here, because a
            // script cannot read the HttpOnly cookie.
            Session* s = session(request);
            QJsonObject o{{QStringLiteral("signedIn"), s != nullptr},
                          {QStringLiteral("password"), !webpassword::stored(m_conn).isEmpty()}};
            if (s) o.insert(QStringLiteral("token"), QString::fromLatin1(s->token));
            return json(200, o);
        }
        // Everything else is the list's: a session first, and for a change
        // its token.
        const bool isApi = path.startsWith(QLatin1String("/api/"));
        if (!isApi) return plain(404, "no such page");
        // 5 is the length of /api/: /api/pages/7/options becomes pages, 7 and options.
        const QStringList parts = path.mid(5).split('/');
        // Tested before the session, so a mistyped name is a 404 even when not signed in. A name
        // added to api has to be added here as well, or requests for it end at this 404.
        static const QStringList known{"signout", "list",   "version", "pages", "settings",
                                       "export",  "import", "program", "fleet"};
        if (!known.contains(parts.first())) return plain(404, "no such page");
        Session* s = session(request);
        if (!s) return refusal(401, QStringLiteral("not signed in"));
        // GET and HEAD need no token, so a handler that takes them must not change anything.
        if (method != M::Get && method != M::Head) {
            if (!sameSecret(header(request, kTokenHeader), s->token))
                return refusal(403, QStringLiteral("the request does not carry this session's token"));
        }
        // Catches what a handler throws while it runs and does not catch itself. Work put off for
        // later runs outside this try.
        try {
            return api(request, parts, method);
        } catch (const DbError& e) {
            return refusal(409, scrub(e.text()));
        }
    }

    Answer signIn(const QHttpServerRequest& request) {
        // An HTML form cannot send this type, and a script of another site would need a permission
        // that is not given, so a foreign page cannot sign the browser in.
        if (!header(request, "content-type").toLower().startsWith("application/json"))
            return refusal(415, QStringLiteral("a sign-in is sent as JSON"));
        const QString from = request.remoteAddress().toString();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Makes the entry at a client's first attempt. The reference points into the hash and must
        // not be used once the entry is removed below.
        Tries& tries = m_tries[from];
        if (tries.until.isValid() && now < tries.until) {
            // Rounded up, so that a client that waits as told is not refused again: 1200 ms left
            // gives 2199 / 1000 = 2 s. An attempt during the wait does not raise the count, and
            // its password is not looked at.
            const qint64 wait = std::max<qint64>(1, (now.msecsTo(tries.until) + 999) / 1000);
            m_err << "zentrovactl serve: a sign-in from " << from << " refused: " << tries.failed
                  << " failed, the next is taken in " << wait << " s\n";
            m_err.flush();
            Answer a = refusal(429, QStringLiteral("too many failed sign-ins; try again in %1 s").arg(wait));
            a.headers << qMakePair(QByteArray("Retry-After"), QByteArray::number(wait));
            return a;
        }
        // A body that is no JSON object, or holds no text under "password", gives an empty string
        // here and gets no refusal of its own.
        const QString password =
            QJsonDocument::fromJson(request.body()).object().value(QStringLiteral("password")).toString();
        const QString hash = webpassword::stored(m_conn);
        // Without a password (loopback only) every sign-in is taken: the
        // session and its token still keep other sites out.
        if (!hash.isEmpty() && !webpassword::matches(hash, password)) {
            ++tries.failed;
            if (tries.failed >= kFreeTries) {
                // The wait doubles: 1 << 0 = 1 s at failure number kFreeTries, then 2, 4, 8, 16
                // and 32 s, each held to kLongestWait, which applies outright from six failures
                // later. Testing for 6 first keeps the shift small however high the count goes.
                const int wait = tries.failed - kFreeTries >= 6
                                     ? kLongestWait
                                     : std::min(kLongestWait, 1 << (tries.failed - kFreeTries));
                tries.until = now.addSecs(wait);
                m_err << "zentrovactl serve: " << tries.failed << " failed sign-ins from " << from
                      << "; the next is taken in " << wait << " s\n";
            } else {
                m_err << "zentrovactl serve: a failed sign-in from " << from << "\n";
            }
            m_err.flush();
            return refusal(401, QStringLiteral("wrong password"));
        }
        m_tries.remove(from);
        // Lapsed sessions go; the cookie itself lasts as long as the browser
        // keeps it, the session only while it is used.
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = it->seen.secsTo(now) > kIdleMinutes * 60 ? m_sessions.erase(it) : std::next(it);
        // A new id at each sign-in; one that the browser sent along is not taken over.
        const QByteArray id = randomHex(32);
        Session& s = m_sessions[id];
        s.token = randomHex(32);
        s.seen = now;
        m_err << "zentrovactl serve: signed in from " << from << "\n";
        m_err.flush();
        // The two secrets travel apart: the id in a cookie that scripts cannot read, the token in
        // the body, for the page to send back in its header. Secure is added only under TLS, as
        // browsers may not return such a cookie over plain HTTP.
        Answer a = json(200, {{QStringLiteral("token"), QString::fromLatin1(s.token)}});
        a.headers << qMakePair(
            QByteArray("Set-Cookie"),
            kCookie + '=' + id + "; Path=/; HttpOnly; SameSite=Strict" + (m_tls ? "; Secure" : ""));
        return a;
    }

    // Two counters joined by a dot, which changes when either of them moves. Only equal or
    // different means something; 3.10 is not to be read as a decimal number.
    QString version() { return QStringLiteral("%1.%2").arg(m_conn.dataVersion()).arg(m_changes); }

    QJsonObject settingsJson() {
        const liststore::Settings s = liststore::settings(m_conn);
        // Any stored mode but 0 is shown as manual.
        return {
            {QStringLiteral("mode"), s.mode == 0 ? QStringLiteral("automatic") : QStringLiteral("manual")},
            {QStringLiteral("cycles"), s.cycles},
            {QStringLiteral("seconds"), s.seconds}};
    }

    Answer list() {
        // Loaded once for all pages instead of page by page; a page with no options stored gets
        // default ones from value.
        const QHash<qint64, pageoptions::Options> options = optionstable::load(m_conn);
        QJsonArray pages;
        for (const liststore::Page& p : liststore::pages(m_conn))
            pages.append(QJsonObject{{QStringLiteral("id"), p.id},
                                     {QStringLiteral("url"), p.address},
                                     {QStringLiteral("options"), formats::toJson(options.value(p.id))}});
        return json(200, {{QStringLiteral("pages"), pages},
                          {QStringLiteral("settings"), settingsJson()},
                          {QStringLiteral("version"), version()},
                          {QStringLiteral("location"), shownLocation()}});
    }

    // Broken JSON, an array and a bare value all set ok to false and give an empty object, so
    // callers have to test ok before reading from it.
    static QJsonObject body(const QHttpServerRequest& request, bool* ok) {
        QJsonParseError e{};
        const QJsonDocument d = QJsonDocument::fromJson(request.body(), &e);
        *ok = e.error == QJsonParseError::NoError && d.isObject();
        return d.object();
    }

    // Wrapped around the answer of a handler that has written. A refusal returned without it, or
    // an exception on the way, leaves the version as it was.
    Answer changed(Answer a) {
        ++m_changes;
        return a;
    }

    Reply api(const QHttpServerRequest& request, const QStringList& parts,
              QHttpServerRequest::Method method) {
        using M = QHttpServerRequest::Method;
        bool ok = true;
        const QString what = parts.first();
        if (what == QLatin1String("signout")) {
            if (method != M::Post) return wrong("POST");
            m_sessions.remove(cookie(request));
            Answer a = json(200, {});
            // Max-Age=0 makes the browser drop the cookie. The path has to be that of the sign-in,
            // or the browser would take this for another cookie and keep the old one.
            a.headers << qMakePair(QByteArray("Set-Cookie"),
                                   kCookie + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0");
            return a;
        }
        if (parts.size() == 1 && what == QLatin1String("list")) {
            if (method != M::Get) return wrong("GET");
            return list();
        }
        if (parts.size() == 1 && what == QLatin1String("version")) {
            if (method != M::Get) return wrong("GET");
            return json(200, {{QStringLiteral("version"), version()}});
        }
        if (parts.size() == 1 && what == QLatin1String("export")) {
            if (method != M::Get) return wrong("GET");
            const QString name = QUrlQuery(request.url()).queryItemValue(QStringLiteral("format"));
            const auto format = formats::byName(name.isEmpty() ? QStringLiteral("text") : name);
            if (!format) return plain(400, "format: text, csv or json");
            // Both arrays are indexed by the number of the Format, so they rely on its order being
            // text, csv, json; a new format needs an entry in each.
            static const char* types[] = {"text/plain; charset=utf-8", "text/csv; charset=utf-8",
                                          "application/json"};
            static const char* ext[] = {"txt", "csv", "json"};
            const int i = int(*format);
            // Options are loaded for csv and json only; a text export is written with an empty
            // table of them.
            Answer a{200,
                     types[i],
                     formats::write(liststore::pages(m_conn), *format,
                                    *format == formats::Format::Text ? QHash<qint64, pageoptions::Options>()
                                                                     : optionstable::load(m_conn)),
                     {}};
            a.headers << qMakePair(QByteArray("Content-Disposition"),
                                   QByteArray("attachment; filename=\"zentrova-list.") + ext[i] + '"');
            return a;
        }
        if (parts.size() == 1 && what == QLatin1String("import")) {
            if (method != M::Post) return wrong("POST");
            return import(request);
        }
        if (parts.size() == 1 && what == QLatin1String("settings")) {
            if (method != M::Put) return wrong("PUT");
            const QJsonObject o = body(request, &ok);
            if (!ok) return refusal(400, QStringLiteral("the request is not a JSON object"));
            return setSettings(o);
        }
        // program and fleet test the number of parts themselves, since each has paths of one and
        // of two parts.
        if (what == QLatin1String("program")) return program(request, parts, method);
        if (what == QLatin1String("fleet")) return fleet(request, parts, method);
        if (what == QLatin1String("pages")) {
            if (parts.size() == 1) {
                if (method != M::Post) return wrong("POST");
                const QJsonObject o = body(request, &ok);
                if (!ok || !o.value(QStringLiteral("urls")).isArray())
                    return refusal(400, QStringLiteral("the request has no urls"));
                return add(o.value(QStringLiteral("urls")).toArray());
            }
            bool isId = false;
            // /api/pages/7 changes or deletes a page and /api/pages/7/options its options.
            // /api/pages/x, and a part after options, end as 404.
            const qint64 id = parts.value(1).toLongLong(&isId);
            if (!isId || parts.size() > 3 || (parts.size() == 3 && parts[2] != QLatin1String("options")))
                return plain(404, "no such page");
            if (parts.size() == 3) {
                if (method != M::Put) return wrong("PUT");
                const QJsonObject o = body(request, &ok);
                if (!ok) return refusal(400, QStringLiteral("the request is not a JSON object"));
                return setOptions(id, o);
            }
            if (method == M::Delete) return remove(id);
            if (method != M::Put) return wrong("PUT, DELETE");
            const QJsonObject o = body(request, &ok);
            if (!ok || !o.value(QStringLiteral("url")).isString())
                return refusal(400, QStringLiteral("the request has no url"));
            return modify(id, o.value(QStringLiteral("url")).toString());
        }
        return plain(404, "no such page");
    }

    // The running program of zentrovactl's folder, for a list in a file:
    // its status, the commands of zentrovactl's and its screenshot.
    // The program's answer may take its whole wait (programlink.h): it is
    // waited for off the serving thread.
    Reply program(const QHttpServerRequest& request, const QStringList& parts,
                  QHttpServerRequest::Method method) {
        using M = QHttpServerRequest::Method;
        // Empty for /api/program and also for /api/program/; both ask for the status.
        const QString what = parts.value(1);
        if (parts.size() > 2) return plain(404, "no such page");
        static const QStringList commands{"next", "previous", "pause", "resume", "reload", "show"};
        if (!what.isEmpty() && what != QLatin1String("screenshot") && !commands.contains(what))
            return plain(404, "no such page");
        if (what.isEmpty() || what == QLatin1String("screenshot")) {
            if (method != M::Get) return wrong("GET");
        } else if (method != M::Post) {
            return wrong("POST");
        }
        // A 200 with available false, for commands too: the page learns that this is not offered
        // for such a list, not that something failed.
        if (m_conn.isServer())
            return json(200, {{QStringLiteral("available"), false},
                              {QStringLiteral("error"),
                               QStringLiteral("a list on a server: its screens are steered "
                                              "with zentrovactl --screen, --group or --all")}});
        QString line = what.isEmpty() ? QStringLiteral("status") : what;
        if (what == QLatin1String("show")) {
            bool ok = false;
            const QJsonValue id = body(request, &ok).value(QStringLiteral("id"));
            if (!ok || !id.isDouble()) return refusal(400, QStringLiteral("show needs the page's id"));
            line += ' ' + QString::number(id.toInteger());
        }
        return Reply([what, line, folder = progfolder::path()]() -> Answer {
            QByteArray png;
            const std::optional<QJsonObject> a =
                programlink::ask(line, what == QLatin1String("screenshot") ? &png : nullptr);
            // No answer object is taken to mean that no program runs. For the status that is an
            // ordinary result, with running false; a command or a screenshot is refused.
            if (!a) {
                if (what.isEmpty())
                    return json(200,
                                {{QStringLiteral("available"), true}, {QStringLiteral("running"), false}});
                return refusal(409, QStringLiteral("no Zentrova is running from %1").arg(folder));
            }
            if (!a->value(QStringLiteral("ok")).toBool())
                return refusal(409, a->value(QStringLiteral("error")).toString());
            if (what == QLatin1String("screenshot")) return {200, "image/png", png, {}};
            QJsonObject status = *a;
            // "ok" has done its work above; the page gets the remaining values as the status.
            status.remove(QStringLiteral("ok"));
            if (what.isEmpty())
                return json(200, {{QStringLiteral("available"), true},
                                  {QStringLiteral("running"), true},
                                  {QStringLiteral("status"), status}});
            return json(200, {{QStringLiteral("done"), what}});
        });
    }

    // What zentrovactl wrote on standard error, as the page shows it: its
    // lines without the leading "zentrovactl: ", secrets taken out.
    QString refusedWords(const QString& err) const { return refusedWords(err, m_location); }
    // Static and given the location, so that work on the pool's threads can use it without
    // reaching into the server.
    static QString refusedWords(const QString& err, const QString& location) {
        QStringList lines;
        for (QString l : err.split('\n', Qt::SkipEmptyParts)) {
            // 13 is the length of that prefix, its space included.
            if (l.startsWith(QLatin1String("zentrovactl: "))) l = l.mid(13);
            lines << l;
        }
        return serveraddress::scrubbed(lines.join('\n'), serveraddress::secrets(location));
    }

    // The scope of a request as zentrovactl's --all, --screen NAME and
    // --group G: refused in takeScope's words.
    std::optional<Answer> scopeOf(const QJsonObject& o, remotectl::Scope& scope) {
        // Builds the command line's arguments and lets takeScope judge them: scope "group" with
        // name "hall" becomes --group hall. An empty result means that `scope` has been filled.
        const QString kind = o.value(QStringLiteral("scope")).toString();
        QStringList args;
        if (kind == QLatin1String("all"))
            args << QStringLiteral("--all");
        else if (kind == QLatin1String("screen") || kind == QLatin1String("group"))
            args << "--" + kind << o.value(QStringLiteral("name")).toString();
        else
            return refusal(400, QStringLiteral("scope: all, screen or group"));
        // A blank name is a missing one, as on the command line.
        if (args.size() == 2 && args[1].trimmed().isEmpty()) args.removeLast();
        QString why;
        if (!remotectl::takeScope(args, scope, &why)) return refusal(422, why);
        return std::nullopt;
    }

    static QJsonObject outcomeJson(const remotectl::Outcome& o) {
        QJsonArray screens;
        for (const remotectl::Said& s : o.screens)
            screens << QJsonObject{
                {QStringLiteral("screen"), s.screen},
                {QStringLiteral("line"), s.line},
                {QStringLiteral("kind"), s.kind == remotectl::Said::Kind::Ok        ? "ok"
                                         : s.kind == remotectl::Said::Kind::Refused ? "refused"
                                                                                    : "away"}};
        // The exit status of the command, not an HTTP status: screens that refused or are away
        // still come back in a 200, each with its line.
        QJsonObject a{{QStringLiteral("status"), o.status}, {QStringLiteral("screens"), screens}};
        if (!o.note.isEmpty()) a.insert(QStringLiteral("note"), o.note);
        return a;
    }

    // The screens of a list on a server, steered as zentrovactl --screen,
    // --group and --all steer them, through the same code and in its words.
    // The request waits for the screens' answers, at most zentrovactl's
    // default wait, off the serving thread; what is refused before a screen
    // is asked (but by the server's rows) is refused here.
    Reply fleet(const QHttpServerRequest& request, const QStringList& parts,
                QHttpServerRequest::Method method) {
        using M = QHttpServerRequest::Method;
        const QString what = parts.value(1);
        static const QStringList actions{"command", "screenshot", "override", "clear"};
        if (parts.size() > 2 || (!what.isEmpty() && !actions.contains(what)))
            return plain(404, "no such page");
        // Without an action this is a reading of the screens and takes GET; the actions take POST
        // and so have passed the token test.
        if (what.isEmpty() ? method != M::Get : method != M::Post)
            return wrong(what.isEmpty() ? "GET" : "POST");
        // A list in a file has no screens; a command to them is refused below
        // in zentrovactl's words.
        if (what.isEmpty() && !m_conn.isServer())
            return json(200, {{QStringLiteral("available"), false},
                              {QStringLiteral("error"),
                               QStringLiteral("the list is a file (%1); screens are listed for a list on "
                                              "a PostgreSQL server only")
                                   .arg(shownLocation())}});
        if (what.isEmpty()) return screens();
        bool ok = false;
        const QJsonObject o = body(request, &ok);
        if (!ok) return refusal(400, QStringLiteral("the request is not a JSON object"));
        remotectl::Scope scope;
        // Looked up here: the secret store is asked on the serving thread.
        const QString password = dbpassword::forServer(m_location);
        const QString location = m_location;
        if (what == QLatin1String("screenshot")) {
            // A screenshot is of one screen: the scope is built from this name alone, and a scope
            // sent along is not looked at.
            const QString name = o.value(QStringLiteral("screen")).toString();
            if (auto refused = scopeOf(
                    {{QStringLiteral("scope"), QStringLiteral("screen")}, {QStringLiteral("name"), name}},
                    scope))
                return *refused;
            return Reply([scope, password, location]() -> Answer {
                QString errText;
                QTextStream err(&errText);
                const remotectl::Outcome out =
                    remotectl::ask(scope, QStringLiteral("screenshot"), QString(), location, err, password);
                err.flush();
                // No screens means a refusal before any was asked; the reason is then in errText.
                // Once a screen was asked, even its refusal goes out as a 200 below.
                if (out.screens.isEmpty()) return refusal(422, refusedWords(errText, location));
                QJsonObject a = outcomeJson(out);
                if (out.status == 0) {
                    if (!out.png || out.png->isEmpty())
                        return refusal(409, QStringLiteral("the screenshot is not on the server (another "
                                                           "one may have replaced it)"));
                    // Base64, since the picture travels inside JSON next to the screen's line; the
                    // local program's screenshot is sent as the body itself.
                    a.insert(QStringLiteral("png"), QString::fromLatin1(out.png->toBase64()));
                }
                return json(200, a);
            });
        }
        if (auto refused = scopeOf(o, scope)) return *refused;
        if (what == QLatin1String("command")) {
            static const QStringList commands{"next", "previous", "pause", "resume", "reload", "show"};
            const QString command = o.value(QStringLiteral("command")).toString();
            // screenshot is not among the commands, because its answer needs the picture added and
            // has an action of its own.
            if (!commands.contains(command))
                return refusal(400, QStringLiteral("command: next, previous, pause, resume, reload or show"));
            QString argument;
            if (command == QLatin1String("show")) {
                // As zentrovactl reads show's ID.
                const QJsonValue id = o.value(QStringLiteral("id"));
                // Taken as a number or as text. remotectl::ask expects a checked argument, so the
                // text is read as a number and written anew: "007" goes on as 7, while a missing
                // id is empty text and ends at the usage line.
                const QString text = id.isDouble() ? QString::number(id.toInteger()) : id.toString();
                bool whole = false;
                const qint64 n = text.toLongLong(&whole);
                if (!whole)
                    return refusal(
                        422, QStringLiteral(
                                 "usage: zentrovactl --screen NAME|--group G|--all [--wait S] show ID"));
                argument = QString::number(n);
            }
            return Reply([scope, command, argument, password, location]() -> Answer {
                QString errText;
                QTextStream err(&errText);
                const remotectl::Outcome out =
                    remotectl::ask(scope, command, argument, location, err, password);
                err.flush();
                if (out.screens.isEmpty()) return refusal(422, refusedWords(errText, location));
                return json(200, outcomeJson(out));
            });
        }
        // Only override and clear are left at this point. A clear skips url and duration, and they
        // go on empty and 0.
        const bool clear = what == QLatin1String("clear");
        QString url;
        int seconds = 0;
        if (!clear) {
            url = o.value(QStringLiteral("url")).toString();
            if (url.isEmpty())
                return refusal(422,
                               QStringLiteral("usage: zentrovactl override URL [--for DURATION] | override "
                                              "--clear  [--screen NAME|--group G]"));
            const QString given = o.value(QStringLiteral("for")).toString().trimmed();
            if (!given.isEmpty()) {
                QString why;
                const std::optional<int> s = duration::parse(given, &why);
                if (!s)
                    return refusal(422, QStringLiteral("--for %1").arg(why), {{QStringLiteral("for"), why}});
                seconds = *s;
            }
        }
        return Reply([scope, clear, url, seconds, password, location]() -> Answer {
            QString errText;
            QTextStream err(&errText);
            const remotectl::Outcome out =
                remotectl::override(scope, clear, url, seconds, location, err, password);
            err.flush();
            // Unlike a command, an override may come to something with no screen in scope, and
            // then has a note. Status 1 with neither screens nor note is a refusal, whose reason
            // is in errText.
            if (out.status == 1 && out.screens.isEmpty() && out.note.isEmpty())
                return refusal(422, refusedWords(errText, location));
            return json(200, outcomeJson(out));
        });
    }

    // The screens' rows, as zentrovactl screens --json has them.
    Answer screens() {
        QString errText;
        QTextStream err(&errText);
        try {
            // Made at first need and kept for later requests, so that a page that asks often does
            // not connect each time. If open throws, the catch below discards the link again.
            if (!m_fleet) {
                m_fleet = std::make_unique<heartbeat::Link>(m_location, dbpassword::forServer(m_location));
                m_fleet->open();
            }
            const std::optional<QList<heartbeat::Row>> rows =
                screenlist::rows(*m_fleet, shownLocation(), err);
            err.flush();
            QJsonArray a;
            // A server without a table of screens gives an empty array and a note with the reason,
            // still with available true.
            for (const heartbeat::Row& r : rows.value_or(QList<heartbeat::Row>{})) a << screenlist::toJson(r);
            QJsonObject answer{{QStringLiteral("available"), true}, {QStringLiteral("screens"), a}};
            if (!rows) answer.insert(QStringLiteral("note"), refusedWords(errText));
            return json(200, answer);
        } catch (const DbError& e) {
            // Opened again at the next request.
            m_fleet.reset();
            return refusal(409, scrub(e.text()));
        }
    }

    Answer add(const QJsonArray& urls) {
        if (urls.size() > kMaxAdd) return refusal(400, QStringLiteral("at most 20 addresses at once"));
        QStringList addresses;
        for (const QJsonValue& v : urls) addresses << v.toString();
        // all_of is true for no addresses at all too, so an empty request gets the same words as
        // empty boxes. Empty ones among filled ones stay in the list, so that line numbers still
        // match the boxes.
        if (std::all_of(addresses.begin(), addresses.end(), [](const QString& a) { return a.isEmpty(); }))
            return refusal(422, QStringLiteral("Please input the website adress！"));
        const liststore::Added added = liststore::add(m_conn, addresses);
        if (!added.refused.isEmpty()) {
            // zentrovactl add's words: "address N: ADDRESS: cause".
            QJsonObject fields;
            // Refusals count lines from 1, the keys from 0: the third address is reported under
            // "2" in words that say address 3.
            for (const auto& r : added.refused)
                fields.insert(QString::number(r.line - 1),
                              QStringLiteral("address %1: %2: %3")
                                  .arg(r.line)
                                  .arg(address::brief(addresses[r.line - 1]), r.cause));
            return refusal(422, QStringLiteral("nothing stored"), fields);
        }
        return changed(json(200, {{QStringLiteral("stored"), added.stored}}));
    }

    Answer modify(qint64 id, const QString& url) {
        // The Modify dialog's rule and words.
        const address::Verdict v = address::check(url, address::Source::List);
        if (!v.allowed)
            return refusal(
                422,
                QStringLiteral("The address cannot be shown: %1\nPlease input an address beginning with %2！")
                    .arg(v.cause, address::allowedSchemes()),
                {{QStringLiteral("url"), v.cause}});
        const QString op = QStringLiteral("Writing the changed address (table biao1, id %1)").arg(id);
        int n = 0;
        // Both values are bound as parameters rather than put into the SQL text. `changed` tells
        // how many rows had the id.
        m_conn.inTransaction(op, [&] {
            n = m_conn.run(QStringLiteral("UPDATE biao1 SET db1 = ? WHERE id = ?"), {url, id}, op).changed;
        });
        // 0 when the page was deleted in the meantime: nothing has been written, so the version is
        // not moved.
        if (n != 1) return refusal(404, QStringLiteral("The page to modify no longer exists."));
        return changed(json(200, {{QStringLiteral("message"),
                                   QStringLiteral("You have successfully modified the record！")}}));
    }

    Answer remove(qint64 id) {
        const SqlRows r =
            m_conn.run(QStringLiteral("SELECT count(*), sum(CASE WHEN id = ? THEN 1 ELSE 0 END) FROM biao1"),
                       {id}, QStringLiteral("Removing pages"));
        // Refused only when this id is the one page left, that is count 1 and sum 1. With one page
        // and a different id the sum is 0, and liststore::remove is left to deal with the unknown
        // id.
        if (r.rows.value(0).value(0).toLongLong() <= 1 && r.rows.value(0).value(1).toLongLong() == 1)
            return refusal(409, QStringLiteral("Please preserve at least one record."));
        try {
            liststore::remove(m_conn, {id});
        } catch (const DbError& e) {
            return refusal(409, e.cause());
        }
        return changed(json(200, {{QStringLiteral("removed"), 1}}));
    }

    Answer setOptions(qint64 id, const QJsonObject& o) {
        QList<QPair<pageoptions::Name, QString>> set;
        QList<pageoptions::Name> clear;
        QJsonObject fields;
        // All values are checked before any is written. Refused ones gather in fields, so the page
        // can mark them together, and a single one stops the whole change; an unknown name ends it
        // at once.
        const QJsonObject given = o.value(QStringLiteral("set")).toObject();
        auto unknown = [](const QString& name) {
            return refusal(
                400, QStringLiteral("%1 is not a page option (seconds, zoom, preload, scroll, hours, days, "
                                    "from, until, groups, or all)")
                         .arg(name));
        };
        for (auto it = given.begin(); it != given.end(); ++it) {
            const auto n = pageoptions::byName(it.key());
            if (!n) return unknown(it.key());
            // Options are judged as text. QJsonDocument takes arrays and objects only, so a value
            // that is no string is wrapped and its brackets cut off again: 30 becomes [30], then
            // 30.
            const QString text =
                it.value().isString()
                    ? it.value().toString()
                    : QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact))
                          .mid(1)
                          .chopped(1);
            if (const QString why = pageoptions::refusal(*n, text); !why.isEmpty())
                fields.insert(it.key(), why);
            // Added even when refused: fields is then not empty and ends the request before set is
            // used.
            set << qMakePair(*n, text);
        }
        for (const QJsonValue& v : o.value(QStringLiteral("clear")).toArray()) {
            if (v.toString() == QLatin1String("all")) {
                clear << QList<pageoptions::Name>(pageoptions::kAll.begin(), pageoptions::kAll.end());
            } else if (const auto n = pageoptions::byName(v.toString())) {
                clear << *n;
            } else {
                return unknown(v.toString());
            }
        }
        if (!fields.isEmpty()) return refusal(422, QStringLiteral("nothing written"), fields);
        // With nothing to set or clear, nothing is written and the version stays.
        if (set.isEmpty() && clear.isEmpty()) return json(200, formats::toJson(optionstable::of(m_conn, id)));
        try {
            return changed(json(200, {{QStringLiteral("options"),
                                       formats::toJson(optionstable::change(m_conn, id, set, clear))}}));
        } catch (const DbError& e) {
            return refusal(422, e.cause());
        }
    }

    Answer setSettings(const QJsonObject& o) {
        // Starts from what is stored, because setSettings writes the whole set: what the request
        // leaves out goes back unchanged.
        liststore::Settings s = liststore::settings(m_conn);
        const int storedMode = s.mode;
        QJsonObject fields;
        if (o.contains(QStringLiteral("mode"))) {
            // Any mode but 0 is manual. One that is stored already is kept, so asking for manual
            // with 2 stored leaves 2, and only a change from automatic writes 1.
            const QString mode = o.value(QStringLiteral("mode")).toString();
            if (mode == QLatin1String("automatic"))
                s.mode = 0;
            else if (mode == QLatin1String("manual"))
                s.mode = storedMode == 0 ? 1 : storedMode;
            else
                return refusal(400, QStringLiteral("mode: automatic or manual"));
        }
        // The dialog's rules and its refusals, the switching time first; an
        // empty box leaves its setting as it is.
        bool cyclesWritten = false, secondsWritten = false;
        // Reads one box into its setting and marks it written, or notes the refusal under its key.
        // The other box is still read after a refusal, so both can be reported together.
        auto take = [&](const char* key, int& into, bool& written, const char* notNumeric,
                        const char* tooLarge) {
            const QJsonValue v = o.value(QLatin1String(key));
            // 17 digits carry a double over exactly enough that a fraction is not lost: 2.5
            // reaches entry::read as 2.5, 30 as 30.
            const QString text = v.isDouble() ? QString::number(v.toDouble(), 'g', 17) : v.toString();
            if (v.isUndefined() || v.isNull() || text.isEmpty()) return;
            // The C locale, so that the outcome does not depend on the language of the machine
            // that serves.
            const entry::Result r = entry::read(text, QLocale::c());
            if (r.kind == entry::Kind::Accepted) {
                into = r.value;
                written = true;
                return;
            }
            fields.insert(QLatin1String(key),
                          QString::fromUtf8(r.kind == entry::Kind::TooLarge ? tooLarge : notNumeric));
        };
        take("seconds", s.seconds, secondsWritten,
             "Switching Time should be a positive integral number, please re-enter.",
             "Switching Time should not overpass 6000, please re-enter.");
        take("cycles", s.cycles, cyclesWritten,
             "Cycle number should be a positive integral number, please re-enter.",
             "Cycle number should not overpass 6000, please re-enter.");
        if (!fields.isEmpty()) return refusal(422, QStringLiteral("nothing written"), fields);
        // Compares automatic with manual, not the stored numbers.
        const bool modeWritten = (storedMode == 0) != (s.mode == 0);
        if (!modeWritten && !cyclesWritten && !secondsWritten)
            return json(200, {{QStringLiteral("settings"), settingsJson()},
                              {QStringLiteral("messages"), QJsonArray()}});
        liststore::setSettings(m_conn, s);
        QJsonArray messages;
        // When both numbers were written, this one message stands for everything, a changed mode
        // included.
        if (cyclesWritten && secondsWritten) {
            messages << QStringLiteral("It is already set successful!");
        } else {
            if (modeWritten) messages << QStringLiteral("Operation Mode is already set successful!");
            if (cyclesWritten) messages << QStringLiteral("Cycle number is already set successful!");
            if (secondsWritten) messages << QStringLiteral("Switching Time is already set successful!");
        }
        return changed(json(
            200, {{QStringLiteral("settings"), settingsJson()}, {QStringLiteral("messages"), messages}}));
    }

    Answer import(const QHttpServerRequest& request) {
        const QUrlQuery q(request.url());
        const QString name = q.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
        // The name serves for the messages and for guessing the format; the contents come in the
        // request's body.
        const QString shownName = name.isEmpty() ? QStringLiteral("the file") : name;
        const bool replace = q.queryItemValue(QStringLiteral("replace")) == QLatin1String("1");
        const QByteArray data = request.body();
        formats::Format format = formats::guess(name, data);
        if (const QString f = q.queryItemValue(QStringLiteral("format"));
            !f.isEmpty() && f != QLatin1String("auto")) {
            const auto byName = formats::byName(f);
            if (!byName) return plain(400, "format: text, csv or json");
            format = *byName;
        }
        // zentrovactl import's words, line for line.
        const formats::Parsed parsed = formats::parse(data, format);
        // An error of the file as a whole ends the import with one message; parsed.refused below
        // holds the refusals of single entries.
        if (!parsed.error.isEmpty())
            return refusal(422, shownName + ": " + parsed.error + "; nothing stored");
        QJsonArray lines;
        for (const QString& r : parsed.refused) lines << shownName + ": " + r;
        // Refusals come in two rounds: addresses reach liststore::add only when the parser refused
        // none. A file with both kinds therefore shows the parser's first and the store's at the
        // next attempt.
        if (lines.isEmpty()) {
            const liststore::Added added = liststore::add(m_conn, parsed.addresses, replace, parsed.options);
            for (const auto& r : added.refused) {
                const int at = r.line - 1;
                lines << QStringLiteral("%1 %2: %3: %4")
                             .arg(parsed.placeName)
                             .arg(parsed.places.isEmpty() ? r.line : parsed.places[at])
                             .arg(address::brief(parsed.addresses[at]), r.cause);
            }
            if (lines.isEmpty())
                return changed(json(
                    200, {{QStringLiteral("stored"), added.stored}, {QStringLiteral("replaced"), replace}}));
        }
        return json(422, {{QStringLiteral("error"), QStringLiteral("nothing stored")},
                          {QStringLiteral("lines"), lines}});
    }

    Connection& m_conn;
    QString m_location;
    bool m_tls;
    QTextStream& m_err;
    // By the id in the cookie, in memory only: a restart ends the sessions.
    QHash<QByteArray, Session> m_sessions;
    std::unique_ptr<heartbeat::Link> m_fleet;  // the screens' rows, read on its own connection
    QHash<QString, Tries> m_tries;
    // Changes made here: the file's data version counts only other writers'.
    qint64 m_changes = 0;
    // The requests whose answers are worked out on m_pool's threads.
    std::map<quint64, Waiting> m_waiting;
    // Only counts up, so a late answer cannot meet another request under its number.
    quint64 m_lastWaiting = 0;
    QThreadPool m_pool;
};

// "127.0.0.1:8431", "[::1]:8431", "localhost:8431", "0.0.0.0:8431".
bool parseListen(const QString& text, QHostAddress& address, quint16& port) {
    // The last colon parts the port from the host, so that those within [::1]:8431 stay with the
    // host. With the colon in front, as in :8431, there is no host and the text is refused.
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0) return false;
    QString host = text.left(colon);
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // Port 0 passes: the system then picks a free port, and run prints the one it got.
    if (!ok || p > 65535) return false;
    port = quint16(p);
    // Brackets are needed around an IPv6 address, because in ::1:8431 the port could not be told
    // from a last group; setAddress wants it without them.
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(':'))
        return false;
    // Taken as the IPv4 loopback without a lookup. Other host names fail, since setAddress reads
    // numeric addresses only.
    if (host == QLatin1String("localhost")) host = QStringLiteral("127.0.0.1");
    return address.setAddress(host);
}

}  // namespace

int run(QStringList args, const QString& location, QTextStream& out, QTextStream& err) {
    auto usage = [&](const QString& why = {}) {
        if (!why.isEmpty()) err << "zentrovactl: " << why << "\n";
        err << "usage: zentrovactl serve [--listen ADDR:PORT] [--tls-cert FILE --tls-key FILE] | serve "
               "--set-password\n";
        return kUsage;
    };
    // Comes before the first random bytes or hash. The library gives 1 when it was started
    // already, which is no failure, hence the test for below 0.
    if (sodium_init() < 0) {
        err << "zentrovactl: libsodium cannot start\n";
        return kFailed;
    }
    const bool setPassword = args.removeAll(QStringLiteral("--set-password")) > 0;
    // Takes an option and its value out of args. True when it was taken or is absent, which keeps
    // the default; false when the value is missing or empty, or the option is given twice.
    // Whatever remains after all three is unknown and refused.
    auto option = [&](const QString& name, QString& into) {
        const qsizetype i = args.indexOf(name);
        if (i < 0) return true;
        if (i + 1 >= args.size() || args[i + 1].isEmpty()) return false;
        into = args[i + 1];
        args.remove(i, 2);
        return !args.contains(name);
    };
    QString listen = QStringLiteral("127.0.0.1:8431"), certFile, keyFile;
    if (!option(QStringLiteral("--listen"), listen) || !option(QStringLiteral("--tls-cert"), certFile) ||
        !option(QStringLiteral("--tls-key"), keyFile) || !args.isEmpty())
        return usage();
    if (setPassword && (!certFile.isEmpty() || !keyFile.isEmpty())) return usage();
    QHostAddress address;
    quint16 port = 0;
    if (!parseListen(listen, address, port))
        return usage(
            QStringLiteral("--listen %1: an address and a port (127.0.0.1:8431, [::1]:8431)").arg(listen));
    if (certFile.isEmpty() != keyFile.isEmpty())
        return usage(QStringLiteral("--tls-cert and --tls-key go together"));
    const bool tls = !certFile.isEmpty();
    // --set-password serves nothing, so the address is not held to this rule then.
    if (!setPassword && !address.isLoopback() && !tls)
        return usage(QStringLiteral("%1 is not a loopback address: serving it needs --tls-cert and --tls-key")
                         .arg(listen));

    Connection conn;
    conn.ConnectionString = liststore::connectionString(
        location, liststore::isServer(location) ? dbpassword::forServer(location) : dbpassword::get());
    try {
        conn.Open();
        // Asked for after Open, so that a list that cannot be opened fails before anyone has typed
        // a password.
        if (setPassword) {
            const QString password = readSecretLine("web page password: ");
            if (password.isEmpty()) {
                err << "zentrovactl: an empty password is refused; nothing stored\n";
                return kFailed;
            }
            webpassword::set(conn, password);
            out << "the web page's password of " << serveraddress::shown(location) << " is kept as its "
                << webpassword::workFactor() << " hash\n";
            return kOk;
        }
        // Off loopback a password is required, because signIn takes every sign-in while none is
        // stored.
        if (!address.isLoopback() && webpassword::stored(conn).isEmpty()) {
            err << "zentrovactl: " << listen
                << " is not a loopback address and the web page has no password (zentrovactl serve "
                   "--set-password); nothing served\n";
            return kFailed;
        }
    } catch (const DbError& e) {
        err << "zentrovactl: " << serveraddress::shown(location) << ": "
            << serveraddress::scrubbed(e.text(), serveraddress::secrets(location)) << "\n";
        return kFailed;
    }

    auto* listener = new Listener;
    if (tls) {
        QFile c(certFile), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly)) {
            // With the certificate's file open, it was the key's that failed.
            err << "zentrovactl: " << (c.isOpen() ? keyFile : certFile) << ": "
                << (c.isOpen() ? k.errorString() : c.errorString()) << "\n";
            return kFailed;
        }
        // All certificates in the file are taken, so intermediate ones can follow the server's own
        // and are sent along with it.
        const QList<QSslCertificate> chain = QSslCertificate::fromData(c.readAll(), QSsl::Pem);
        const QByteArray keyData = k.readAll();
        // QSslKey has to be told the algorithm, so RSA is tried first and EC after it, both on the
        // same bytes.
        QSslKey key(keyData, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) key = QSslKey(keyData, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || key.isNull()) {
            err << "zentrovactl: " << (chain.isEmpty() ? certFile : keyFile)
                << (chain.isEmpty() ? ": no PEM certificate in it\n"
                                    : ": no PEM private key (RSA or EC) in it\n");
            return kFailed;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        // Browsers are not asked for a certificate of their own; they sign in with the password.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        listener->tls = config;
    }
    if (!listener->listen(address, port)) {
        err << "zentrovactl: cannot listen on " << listen << ": " << listener->errorString() << "\n";
        return kFailed;
    }
    Server server(conn, location, tls, err);
    // Read back from the socket, since it differs from `port` when that was 0.
    const quint16 bound = listener->serverPort();
    // URLs and Host headers write an IPv6 address in brackets: ::1 becomes [::1].
    const QString hostText = address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(address.toString())
                                 : address.toString();
    // In the form a browser gives in its Host header, port included. For other addresses hosts
    // stays empty and answer skips the test.
    if (address.isLoopback())
        server.hosts = {QStringLiteral("%1:%2").arg(hostText).arg(bound),
                        QStringLiteral("localhost:%1").arg(bound)};
    server.listener = listener;
    // Qt wants the socket to be listening before bind. Connections arriving in between are not
    // lost, as they are taken up only once the event loop runs.
    server.bind(listener);
    out << "serving " << serveraddress::shown(location) << " on " << (tls ? "https" : "http") << "://"
        << hostText << ':' << bound << "/\n";
    // exec does not return while the page is served, so an unflushed line would reach a waiting
    // reader only at the end.
    out.flush();
    return QCoreApplication::exec();
}

}  // namespace serve
