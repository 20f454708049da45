#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <utility>

class Form1;
class QTcpServer;
class QTcpSocket;
class QThread;

// The running program's metrics for Prometheus: Metrics=ADDRESS:PORT in
// zentrova.ini serves them at /metrics over HTTP, and nothing else. Page
// addresses never appear in them (they may hold tokens), nor the text of a
// failure: a failure is counted by its kind.
//
// The HTTP side runs on a thread of its own, so that no client, however
// slow or many, ever holds the program's thread: the main window hands it
// its figures (a few numbers, under a lock) as they change, and the thread
// makes the text at each request.
namespace metrics {

// Where to listen, from the Metrics setting: "HOST:PORT", HOST an IPv4
// address, "localhost" or an IPv6 address in brackets ("[::1]:9431"); a
// bare PORT is on 127.0.0.1. The address given is the one listened on, as
// given: one other than loopback is the setting's own choice.
struct Listen {
    QHostAddress host;
    quint16 port = 0;
};
// Nothing when the setting is empty or "off" (`why` left empty), or when it
// is malformed (`why` says what is wrong).
std::optional<Listen> parseListen(const QString& setting, QString* why);

// The switch delay's buckets, in seconds: a cut to a page prepared ahead
// comes within milliseconds of its countdown's end, a page loaded in place
// within a second or a few.
inline constexpr std::array<double, 11> kDelayBounds{0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10};

// The figures the text is made from.
struct Values {
    quint64 switches = 0;
    // Switch delays by bucket, not cumulative; the last counts those above
    // every bound.
    std::array<quint64, kDelayBounds.size() + 1> delays{};
    double delaySum = 0;
    QHash<QString, quint64> failed;  // by kind
    quint64 rendererRestarts = 0;
    double startTime = 0;  // seconds since the epoch
    QString state;
    qint64 pageId = 0;     // 0: no page of the list on screen
    qint64 pssBytes = -1;  // -1: not known
    void observeDelay(double seconds);
};

// Prometheus' text exposition format, version 0.0.4.
class Text {
public:
    void family(const QByteArray& name, const QByteArray& type, const QString& help);
    void sample(const QByteArray& name, double value,
                const QList<std::pair<QByteArray, QString>>& labels = {});
    // A histogram's samples: its buckets cumulative up to +Inf, then _sum and
    // _count. `counts` has one more entry than `bounds`: those above all.
    void histogram(const QByteArray& name, const QList<double>& bounds, const QList<quint64>& counts,
                   double sum);
    QByteArray text() const { return m_text; }

    // A label value with backslash, double quote and line feed escaped.
    static QByteArray labelValue(const QString& value);
    // HELP text: backslash and line feed escaped.
    static QByteArray helpText(const QString& help);
    // The shortest text that reads back as the same number; +Inf, -Inf, NaN.
    static QByteArray number(double value);

private:
    QByteArray m_text;
};

// Every metric, each with its HELP and TYPE lines; a failure kind and a
// state of the lists each have a sample, zero or not.
QByteArray render(const Values& v, const QStringList& kinds, const QStringList& states);

// The answer to one request whose head (request line and headers, up to
// the blank line) is `head`: the metrics (`body()`, made only then) for GET
// /metrics, the headers alone for HEAD; 404 for any other path, 405 for any
// other method, 400 for what is not an HTTP/1 request. The connection is
// closed after it.
QByteArray respond(const QByteArray& head, const std::function<QByteArray()>& body);
// The answer to a head longer than any scrape sends.
QByteArray tooLarge();

// The HTTP side. Whatever its clients do, it costs a bounded share: at most
// kMaxClients connections (a new one closes the oldest), each closed
// `requestMs` after it came whatever it did, a request head of at most
// kMaxRequest bytes (a longer one is answered 431 and what follows is read
// and dropped until the connection's time is up), one request per
// connection. `body` is called on the server's thread.
class Server : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxClients = 8;
    static constexpr int kRequestMs = 5000;
    static constexpr qint64 kMaxRequest = 8192;

    explicit Server(std::function<QByteArray()> body, int requestMs = kRequestMs);
    ~Server() override;
    // On the server's own thread.
    bool listen(const QHostAddress& host, quint16 port);
    quint16 port() const;
    QString errorString() const;
    int clients() const { return int(m_clients.size()); }

private:
    void accept(QTcpSocket* socket);
    void serve(QTcpSocket* socket);
    std::function<QByteArray()> m_body;
    int m_requestMs;
    QTcpServer* m_server;
    QList<QTcpSocket*> m_clients;  // the oldest first
};

// The main window's side: counts what the browser and the rotation report
// and serves them. One per program.
class Metrics : public QObject {
    Q_OBJECT
public:
    // Serves the metrics where Metrics in zentrova.ini says. Null when it
    // says nowhere, or when the setting is malformed or cannot be listened
    // on (a warning says why): the program runs on without them.
    static Metrics* start(Form1* main);
    ~Metrics() override;
    // The one running, if any.
    static Metrics* active();

    quint16 port() const { return m_port; }
    // The text as a request gets it now.
    QByteArray text();
    // The rotation's countdown for a page has ended: the switch's delay is
    // counted from now to the cut to the next page.
    void countdownEnded();

    // The memory's figure is read at most this often.
    static constexpr int kPssEveryMs = 2000;
    // The run's state and the page on screen are looked at this often.
    static constexpr int kRefreshMs = 1000;

private:
    explicit Metrics(Form1* main);
    bool serve(const Listen& where);
    void refresh();
    void shown();
    Form1* m_main;
    QThread* m_thread = nullptr;
    Server* m_server = nullptr;
    quint16 m_port = 0;
    QMutex m_mutex;
    Values m_values;  // under m_mutex
    // On the server's thread only.
    QElapsedTimer m_pssRead;
    qint64 m_pss = -1;
    // The countdown's end a switch is counted from.
    QElapsedTimer m_endedAt;
    bool m_endPending = false;
    qsizetype m_navigationsAtEnd = 0;
    qint64 m_shownId = 0;
};

// The rotation's hook: nothing while no metrics are served.
void countdownEnded();

// The Pss, in bytes, of process `pid` and of its descendants that are the
// browser engine's (QtWebEngineProcess); -1 when /proc cannot tell.
qint64 treePss(qint64 pid);
// When this process started, in seconds since the epoch.
double processStart();

}  // namespace metrics
