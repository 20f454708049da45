/*
 * Gathers figures on the main window's thread and serves them as Prometheus text over HTTP from a
 * second thread. Browser signals, the rotation's hook and a timer write into m_values under
 * m_mutex; a request makes Server call back into Metrics::text(), which copies those values under
 * the same lock and renders the copy without it. Start-up has a fixed order: the setting is
 * parsed, the first figures are filled in, the server is moved to its thread and told to listen
 * there, and only then does the object become the active one.
 */
#include "app/metrics.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <charconv>
#include <cmath>

#include "app/control.h"
#include "app/form1.h"
#include "store/runsettings.h"
#include "ui/pagepolicy.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcMetrics, "zentrova.metrics", QtWarningMsg)

namespace metrics {

std::optional<Listen> parseListen(const QString& setting, QString* why) {
    const auto refuse = [why](const QString& text) -> std::optional<Listen> {
        if (why) *why = text;
        return std::nullopt;
    };
    if (why) why->clear();
    const QString s = setting.trimmed();
    if (s.isEmpty() || s.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0) return std::nullopt;
    QString host = QStringLiteral("127.0.0.1");
    QString port = s;
    if (s.startsWith(QLatin1Char('['))) {
        const qsizetype close = s.indexOf(QLatin1String("]:"));
        if (close < 0) return refuse(QStringLiteral("an IPv6 address is written [ADDRESS]:PORT"));
        // For "[::1]:9431" `close` is 4, so mid(1, 3) gives "::1" and mid(6) gives "9431".
        host = s.mid(1, close - 1);
        port = s.mid(close + 2);
        QHostAddress a;
        if (!a.setAddress(host) || a.protocol() != QAbstractSocket::IPv6Protocol)
            return refuse(QStringLiteral("%1 is no IPv6 address").arg(host));
    } else if (s.count(QLatin1Char(':')) > 1) {
        return refuse(QStringLiteral("an IPv6 address goes in brackets: [ADDRESS]:PORT"));
    } else if (const qsizetype colon = s.indexOf(QLatin1Char(':')); colon >= 0) {
        host = s.left(colon);
        port = s.mid(colon + 1);
    }
    bool number = false;
    const uint p = port.toUInt(&number);
    // toUInt accepts a leading plus sign, so that is turned away by hand. The range is tested
    // before the cast to quint16, which would turn 70000 into 4464.
    if (!number || p < 1 || p > 65535 || port.startsWith(QLatin1Char('+')))
        return refuse(QStringLiteral("%1 is no port (1 to 65535)").arg(port));
    Listen out;
    out.port = quint16(p);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        out.host = QHostAddress(QHostAddress::LocalHost);
        return out;
    }
    // Only an address written out in full: "10.1" would be read as 10.0.0.1.
    if (!out.host.setAddress(host) ||
        (out.host.protocol() == QAbstractSocket::IPv4Protocol && host.count(QLatin1Char('.')) != 3))
        return refuse(
            QStringLiteral("%1 is no IP address (a host name other than localhost is not looked up)")
                .arg(host));
    return out;
}

void Values::observeDelay(double seconds) {
    seconds = std::max(0.0, seconds);
    // A delay equal to a bound belongs to that bound's bucket, as Prometheus' "le" asks: 0.02
    // stops at index 2, 0.03 at index 3 (bound 0.05), and 12 passes all eleven bounds to index 11,
    // the extra last slot.
    size_t i = 0;
    while (i < kDelayBounds.size() && seconds > kDelayBounds[i]) ++i;
    ++delays[i];
    delaySum += seconds;
}

QByteArray Text::labelValue(const QString& value) {
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    for (char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray Text::helpText(const QString& help) {
    QByteArray out;
    for (char c : help.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray Text::number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buf[64];
    // to_chars ignores the locale, so the decimal sign is a point, and it writes no ending zero
    // byte, hence the explicit length. It picks the shorter notation: 0.005 stays "0.005", while
    // 100000 becomes "1e+05".
    const auto end = std::to_chars(buf, buf + sizeof buf, value);
    return QByteArray(buf, int(end.ptr - buf));
}

void Text::family(const QByteArray& name, const QByteArray& type, const QString& help) {
    m_text += "# HELP " + name + ' ' + helpText(help) + '\n';
    m_text += "# TYPE " + name + ' ' + type + '\n';
}

void Text::sample(const QByteArray& name, double value, const QList<std::pair<QByteArray, QString>>& labels) {
    m_text += name;
    if (!labels.isEmpty()) {
        m_text += '{';
        for (qsizetype i = 0; i < labels.size(); ++i) {
            if (i) m_text += ',';
            m_text += labels[i].first + "=\"" + labelValue(labels[i].second) + '"';
        }
        m_text += '}';
    }
    m_text += ' ' + number(value) + '\n';
}

void Text::histogram(const QByteArray& name, const QList<double>& bounds, const QList<quint64>& counts,
                     double sum) {
    // The running total makes the buckets cumulative: bounds 0.1 and 0.2 with counts 2, 0, 1 give
    // 2, 2 and, for +Inf, 3, which _count repeats. The loop goes one step past the bounds to reach
    // +Inf.
    quint64 below = 0;
    for (qsizetype i = 0; i <= bounds.size(); ++i) {
        below += counts.value(i);
        const double le = i < bounds.size() ? bounds[i] : INFINITY;
        sample(name + "_bucket", double(below), {{"le", QString::fromLatin1(number(le))}});
    }
    sample(name + "_sum", sum);
    sample(name + "_count", double(below));
}

QByteArray render(const Values& v, const QStringList& kinds, const QStringList& states) {
    Text t;
    t.family("zentrova_switches_total", "counter",
             "Pages of the list put on screen, by the rotation or by hand.");
    t.sample("zentrova_switches_total", double(v.switches));
    t.family("zentrova_switch_delay_seconds", "histogram",
             "From the end of a page's countdown to the cut to the next page (a page loaded in place: to the "
             "end of its load).");
    t.histogram("zentrova_switch_delay_seconds", QList<double>(kDelayBounds.begin(), kDelayBounds.end()),
                QList<quint64>(v.delays.begin(), v.delays.end()), v.delaySum);
    t.family("zentrova_pages_failed_total", "counter",
             "Pages whose card took their place, by the kind of failure.");
    for (const QString& kind : kinds)
        t.sample("zentrova_pages_failed_total", double(v.failed.value(kind)), {{"cause", kind}});
    t.family("zentrova_renderer_restarts_total", "counter",
             "Page renderers that ended before their page was done with them (crashed, or ended because "
             "the page hung or flooded the program).");
    t.sample("zentrova_renderer_restarts_total", double(v.rendererRestarts));
    // An unknown figure leaves the whole family out, so that -1 is not taken for a measurement.
    if (v.pssBytes >= 0) {
        t.family("zentrova_memory_pss_bytes", "gauge",
                 "Proportional set size of the program and its QtWebEngineProcess helpers.");
        t.sample("zentrova_memory_pss_bytes", double(v.pssBytes));
    }
    t.family("zentrova_start_time_seconds", "gauge", "When the program started, in seconds since the epoch.");
    t.sample("zentrova_start_time_seconds", v.startTime);
    t.family("zentrova_state", "gauge", "The run's state: 1 for the one it is in.");
    for (const QString& state : states)
        t.sample("zentrova_state", state == v.state ? 1 : 0, {{"state", state}});
    t.family("zentrova_page_id", "gauge",
             "The id of the page of the list on screen; 0 while none is (the start page, nothing on).");
    t.sample("zentrova_page_id", double(v.pageId));
    return t.text();
}

namespace {

// `extra` holds whole header lines with their line ends, because the blank line closing the head
// follows it directly. Content-Length gives the body's size even when the body is held back, so
// HEAD reports what GET would send.
QByteArray answer(int status, const char* reason, const QByteArray& extra, const QByteArray& type,
                  const QByteArray& body, bool withBody) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n" + extra + "\r\n";
    if (withBody) out += body;
    return out;
}

QByteArray plain(int status, const char* reason, bool withBody, const QByteArray& extra = {}) {
    return answer(status, reason, extra, "text/plain; charset=utf-8", QByteArray(reason) + '\n', withBody);
}

}  // namespace

QByteArray respond(const QByteArray& head, const std::function<QByteArray()>& body) {
    qsizetype end = head.indexOf('\n');
    const QByteArray line = (end < 0 ? head : head.left(end)).trimmed();
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[1].startsWith('/') ||
        !parts[2].startsWith("HTTP/1."))
        return plain(400, "Bad Request", true);
    const QByteArray& method = parts[0];
    const bool head_ = method == "HEAD";
    const qsizetype query = parts[1].indexOf('?');
    const QByteArray path = query < 0 ? parts[1] : parts[1].left(query);
    // The path is checked before the method, so a POST to an unknown path gets 404, not 405.
    if (path != "/metrics") return plain(404, "Not Found", !head_);
    if (method != "GET" && !head_) return plain(405, "Method Not Allowed", true, "Allow: GET, HEAD\r\n");
    // HEAD calls body() too, since the length of the text goes into its headers.
    return answer(200, "OK", {}, "text/plain; version=0.0.4; charset=utf-8", body(), !head_);
}

QByteArray tooLarge() {
    return plain(431, "Request Header Fields Too Large", true);
}

Server::Server(std::function<QByteArray()> body, int requestMs)
    : m_body(std::move(body)), m_requestMs(requestMs), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server->nextPendingConnection()) accept(s);
    });
}

Server::~Server() {
    // The sockets are children of m_server and are deleted after the member m_clients is gone.
    // Their `destroyed` handlers would then reach into a dead list, so their connections to this
    // object are cut first.
    for (QTcpSocket* s : std::exchange(m_clients, {})) disconnect(s, nullptr, this, nullptr);
    m_server->close();
}

bool Server::listen(const QHostAddress& host, quint16 port) {
    return m_server->listen(host, port);
}

quint16 Server::port() const {
    return m_server->serverPort();
}

QString Server::errorString() const {
    return m_server->errorString();
}

void Server::accept(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The oldest leaves the list at once, because its deletion waits for the event loop; the list
    // thus stays within kMaxClients. Its `destroyed` handler later finds nothing to remove.
    if (m_clients.size() >= kMaxClients) {
        QTcpSocket* oldest = m_clients.takeFirst();
        oldest->abort();
        oldest->deleteLater();
    }
    m_clients << socket;
    connect(socket, &QObject::destroyed, this, [this, socket] { m_clients.removeOne(socket); });
    // What is read from the system stays within a request head; the rest
    // waits there.
    socket->setReadBufferSize(kMaxRequest + 1);
    // Whatever it does, the connection's time is up after this.
    QTimer::singleShot(m_requestMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
    // Bytes buffered before the connect above raise no new readyRead, so a request already
    // complete would sit unanswered until its time is up.
    if (socket->bytesAvailable() > 0) serve(socket);
}

void Server::serve(QTcpSocket* socket) {
    // Answered already: what more it sends is read and dropped.
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    // One byte more than allowed is looked at, which the read buffer has room for: 8193 bytes
    // without a blank line prove the head too long, while 8192 may still be completed. peek()
    // leaves the bytes in place, so the next readyRead sees the head from its start again.
    const QByteArray seen = socket->peek(kMaxRequest + 1);
    qsizetype end = seen.indexOf("\r\n\r\n");
    if (end < 0) end = seen.indexOf("\n\n");
    if (end < 0 || end > kMaxRequest) {
        if (seen.size() <= kMaxRequest) return;  // not all of it yet
        qCDebug(lcMetrics) << "a request head longer than" << kMaxRequest << "bytes";
        socket->setProperty("answered", true);
        socket->write(tooLarge());
        socket->flush();
        // Read to its end, so that the answer is not lost in a reset.
        socket->readAll();
        return;
    }
    socket->setProperty("answered", true);
    const QByteArray head = socket->read(end);
    socket->write(respond(head, m_body));
    // Closes once the answer has been written out, where abort() would drop what is still pending.
    socket->disconnectFromHost();
}

namespace {

// The QPointer turns null when the Metrics object is destroyed, for instance with its parent, the
// main window; active() then gives null.
QPointer<Metrics>& activeRef() {
    static QPointer<Metrics> m;
    return m;
}

// A line of /proc/PID/smaps_rollup: "Pss:   1234 kB".
qint64 pssOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine()) {
        // The colon matters, since the file also has lines such as Pss_Anon. "Pss: 1234 kB" gives
        // 1234 * 1024 = 1263616.
        if (!line.startsWith("Pss:")) continue;
        const QList<QByteArray> w = line.simplified().split(' ');
        return w.size() >= 2 ? w[1].toLongLong() * 1024 : -1;
    }
    return -1;
}

}  // namespace

qint64 treePss(qint64 pid) {
    qint64 total = pssOf(pid);
    // Without pid's own figure the total is unknown. A descendant that cannot be read adds 0
    // instead, as it may have ended during the walk.
    if (total < 0) return -1;
    // Each process's parent, from its stat; the tree walked from pid down.
    QHash<qint64, QList<qint64>> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const qint64 p = e.toLongLong(&number);
        if (!number) continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(p));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.read(512);
        // "pid (name) state ppid ...": the name may hold blanks and parentheses.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // For "45 (a b) S 12 ..." the split text starts at "S", so f[1] is the parent, 12.
        if (f.size() > 1) children[f[1].toLongLong()] << p;
    }
    QList<qint64> below = children.value(pid);
    // The list grows while it is walked, each generation bringing in the next, so entries are
    // taken by index and the size is read anew at each step. Names are checked only afterwards, so
    // that a helper below a process of another name is still found.
    for (qsizetype i = 0; i < below.size(); ++i) below << children.value(below[i]);
    for (qint64 child : below) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(child));
        // The kernel cuts the name to 15 characters.
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("QtWebEngineProc")) continue;
        total += std::max<qint64>(0, pssOf(child));
    }
    return total;
}

double processStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile boot(QStringLiteral("/proc/stat"));
    if (stat.open(QIODevice::ReadOnly) && boot.open(QIODevice::ReadOnly)) {
        const QByteArray text = stat.readAll();
        // Field 22, the start in clock ticks since boot: the 20th after the name.
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        qint64 bootTime = -1;
        for (QByteArray line = boot.readLine(); !line.isEmpty(); line = boot.readLine())
            if (line.startsWith("btime ")) bootTime = line.mid(6).trimmed().toLongLong();
        // f[0] is field 3, so field 22 is f[19]. With btime 1700000000, 12345 ticks and 100 ticks
        // per second the result is 1700000123.45. When the files do not yield this, the time of
        // the call is returned.
        if (f.size() > 19 && bootTime > 0)
            return double(bootTime) + f[19].toDouble() / double(::sysconf(_SC_CLK_TCK));
    }
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

Metrics* Metrics::active() {
    return activeRef();
}

void countdownEnded() {
    if (Metrics* m = Metrics::active()) m->countdownEnded();
}

Metrics::Metrics(Form1* main) : QObject(main), m_main(main) {
    m_values.startTime = processStart();
    for (const QString& kind : PagePolicy::failureKinds()) m_values.failed.insert(kind, 0);
    connect(main->WebBrowser1, &WebBrowser::pageShown, this, &Metrics::shown);
    connect(main->WebBrowser1, &WebBrowser::pageFailed, this, [this](const QString& kind) {
        const QMutexLocker lock(&m_mutex);
        ++m_values.failed[PagePolicy::failureKinds().contains(kind) ? kind : QStringLiteral("other")];
    });
    auto* every = new QTimer(this);
    every->setTimerType(Qt::CoarseTimer);
    connect(every, &QTimer::timeout, this, &Metrics::refresh);
    every->start(kRefreshMs);
    // Run once now, because start() calls serve() right after this and a scrape before the first
    // tick would find no state.
    refresh();
}

Metrics* Metrics::start(Form1* main) {
    const QString setting = RunSettings::metrics();
    QString why;
    const std::optional<Listen> where = parseListen(setting, &why);
    if (!where) {
        if (!why.isEmpty())
            qCWarning(lcMetrics).noquote()
                << QStringLiteral("Metrics=%1 in zentrova.ini: %2; no metrics are served").arg(setting, why);
        return nullptr;
    }
    // If serving fails, the destructor ends the thread that serve() started. The active pointer is
    // set only after success, so the rotation's hook does not see an object that serves nothing.
    auto* m = new Metrics(main);
    if (!m->serve(*where)) {
        delete m;
        return nullptr;
    }
    activeRef() = m;
    return m;
}

bool Metrics::serve(const Listen& where) {
    m_thread = new QThread(this);
    m_thread->setObjectName(QStringLiteral("metrics"));
    // It gets no parent, since Qt does not move an object that has one to another thread; the
    // thread's `finished` signal deletes it instead.
    m_server = new Server([this] { return text(); });
    m_server->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_server, &QObject::deleteLater);
    // The thread must be started before the blocking call below, which waits for its event loop
    // and would otherwise hang. Because the caller waits, the lambda can use the locals by
    // reference, and `ok` and m_port are set when the call returns.
    m_thread->start();
    bool ok = false;
    QString error;
    QMetaObject::invokeMethod(
        m_server,
        [&] {
            ok = m_server->listen(where.host, where.port);
            if (!ok) error = m_server->errorString();
            m_port = m_server->port();
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
        qCWarning(lcMetrics).noquote() << QStringLiteral("cannot serve the metrics on %1 port %2: %3")
                                              .arg(where.host.toString())
                                              .arg(where.port)
                                              .arg(error);
        return false;
    }
    return true;
}

// The server's callback uses this object's members, so the thread must have ended before they are
// destroyed.
Metrics::~Metrics() {
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
}

QByteArray Metrics::text() {
    // The memory is read outside the lock: it takes a few milliseconds.
    if (!m_pssRead.isValid() || m_pssRead.elapsed() >= kPssEveryMs) {
        m_pss = treePss(QCoreApplication::applicationPid());
        m_pssRead.start();
    }
    Values v;
    {
        const QMutexLocker lock(&m_mutex);
        v = m_values;
    }
    v.pssBytes = m_pss;
    return render(v, PagePolicy::failureKinds(), ControlServer::stateWords());
}

void Metrics::countdownEnded() {
    m_endedAt.start();
    m_endPending = true;
    // The zero timer fires after the current handler has returned to the event loop and compares
    // this count. If it has not changed, no switch was sent and the pending mark is dropped;
    // otherwise a later switch by hand would be timed from this countdown.
    m_navigationsAtEnd = m_main->WebBrowser1->navigations().size();
    // The switch follows at once, in the same handler; when nothing was
    // sent (the run ended, one page, nothing on), there is none to time.
    QTimer::singleShot(0, this, [this] {
        if (m_main->WebBrowser1->navigations().size() == m_navigationsAtEnd) m_endPending = false;
    });
}

void Metrics::shown() {
    // The state is left to the next refresh: a cut may come in the middle
    // of the countdown's tick, whose timer is off until it ends.
    m_shownId = m_main->pages.currentId().toLongLong();
    const QMutexLocker lock(&m_mutex);
    ++m_values.switches;
    // A switch with no countdown end pending raises `switches` alone, so the histogram's _count
    // can be lower than that counter. An elapsed 35000000 ns becomes 0.035 s.
    if (m_endPending) m_values.observeDelay(double(m_endedAt.nsecsElapsed()) / 1e9);
    m_endPending = false;
    m_values.pageId = m_shownId;
}

void Metrics::refresh() {
    const QString state = ControlServer::stateWord(*m_main);
    // m_shownId keeps the last id while nothing is on, so the figure reads 0 then and comes back
    // without a new pageShown.
    const qint64 id = m_main->nothingOn() ? 0 : m_shownId;
    const QMutexLocker lock(&m_mutex);
    m_values.state = state;
    m_values.pageId = id;
    m_values.rendererRestarts = PagePolicy::rendererRestarts();
}

}  // namespace metrics
