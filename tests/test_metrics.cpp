// The metrics' text, the Metrics setting and the HTTP side: what Prometheus
// reads (escaping, a histogram's cumulative buckets, +Inf, _sum, _count),
// which settings are taken, and what a client that is not a scrape gets (404,
// 405, 431, a connection closed when its time is up), over real sockets.
#include <QTcpSocket>
#include <QtTest>

#include "app/control.h"
#include "app/metrics.h"
#include "store/runsettings.h"
#include "tests/testenv.h"
#include "ui/pagepolicy.h"

using metrics::Server;
using metrics::Text;
using metrics::Values;

namespace {

// The value of the sample `series` (name and labels as written) in `text`;
// NaN when there is none.
double sampleOf(const QByteArray& text, const QByteArray& series) {
    // The space after the series is part of the match, so "zentrova_page_id" finds
    // "zentrova_page_id 42" but no longer name that begins alike; the rest of the line, "42", is
    // then read as the number. The HELP and TYPE lines start with '#' and so never match a name.
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(series + ' ')) return line.mid(series.size() + 1).toDouble();
    // NaN equals no number, so a missing sample fails a comparison with 0.0 too, instead of
    // passing for a zero.
    return std::nan("");
}

QByteArray statusLine(const QByteArray& answer) {
    return answer.left(answer.indexOf("\r\n"));
}

// A client of the server, on the test's own thread: what it sent, and
// everything it got until the server closed the connection.
struct Client {
    // Works only while the thread's event loop runs, as it does in the QTRY macros and qWait; the
    // server under test lives on the same thread and is served by the same loop.
    QTcpSocket socket;
    QByteArray got;
    explicit Client(quint16 port) {
        // The lambda holds this, so a Client must stay where it was made; QTcpSocket cannot be
        // copied or moved, which keeps it so. It is connected before the connection starts, so no
        // data can come in unnoticed.
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { got += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
    }
    // A socket that never connected is in this state as well, so tests call waitForConnected
    // first; only after that does it mean that the connection has ended.
    bool closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
};

}  // namespace

// QtTest runs each private slot as a test, except those ending in _data: such a slot fills the
// table for its namesake, which then runs once per row and fetches the columns by name. A QFETCH
// name and type must therefore match its addColumn. The tests share no members; each makes its own
// values, server and clients, so they can run alone or in any order.
class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    void labelValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("plain") << "timeout" << QByteArray("timeout");
        QTest::newRow("backslash") << "a\\b" << QByteArray("a\\\\b");
        QTest::newRow("quote") << "say \"hi\"" << QByteArray("say \\\"hi\\\"");
        QTest::newRow("line feed") << "one\ntwo" << QByteArray("one\\ntwo");
        // Three characters become six: the backslash is doubled, the quote gets a backslash and
        // the line feed becomes a backslash and an n. Escaping the quote before the backslash
        // would double the backslash just added.
        QTest::newRow("all, in order") << "\\\"\n" << QByteArray("\\\\\\\"\\n");
        // The expected bytes are spelled out so that they don't hang on the encoding of this
        // source; the escape \xbc ends at the r, which is no hexadecimal digit.
        QTest::newRow("utf-8 as it is") << QString::fromUtf8("Zürich") << QByteArray("Z\xc3\xbcrich");
    }
    void labelValues() {
        QFETCH(QString, value);
        QFETCH(QByteArray, written);
        QCOMPARE(Text::labelValue(value), written);
        Text t;
        // The escaped value must also come out right inside a whole sample line: name, label in
        // braces, a space, the value and a line feed.
        t.sample("x", 1, {{"l", value}});
        QCOMPARE(t.text(), "x{l=\"" + written + "\"} 1\n");
    }

    void numbers_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("zero") << 0.0 << QByteArray("0");
        QTest::newRow("count") << 12345.0 << QByteArray("12345");
        // Up to 2^53 a double holds every whole number exactly, so a count must come out in all
        // its digits, without an exponent.
        QTest::newRow("2^53") << 9007199254740992.0 << QByteArray("9007199254740992");
        QTest::newRow("bound") << 0.005 << QByteArray("0.005");
        // Ten digits before the point and two after it: the usual six significant digits would
        // give 1.76744e+09 and lose the time of day.
        QTest::newRow("seconds") << 1767441600.25 << QByteArray("1767441600.25");
        QTest::newRow("+Inf") << double(INFINITY) << QByteArray("+Inf");
        QTest::newRow("-Inf") << double(-INFINITY) << QByteArray("-Inf");
        QTest::newRow("NaN") << double(NAN) << QByteArray("NaN");
    }
    void numbers() {
        QFETCH(double, value);
        QFETCH(QByteArray, written);
        QCOMPARE(Text::number(value), written);
    }

    // Observed delays land in the first bucket whose bound they do not
    // exceed (a bound is "less or equal"); the buckets are written
    // cumulative, up to +Inf, which equals _count.
    void histogram() {
        Values v;
        // 0.005 lies exactly on a bound and 0.0051 just above it, which tells "less or equal" from
        // "less"; 30 is above every finite bound, and -0.001 is a delay below zero.
        const double delays[] = {0.003, 0.005, 0.0051, 0.03, 0.7, 0.7, 30, -0.001};
        double sum = 0;
        for (double d : delays) {
            v.observeDelay(d);
            // A negative delay counts as 0 in the sum, so that _sum can't fall; here the sum is
            // 0.003 + 0.005 + 0.0051 + 0.03 + 0.7 + 0.7 + 30 = 31.4431.
            sum += std::max(0.0, d);
        }
        const QByteArray text = metrics::render(v, {}, {});
        // The first bucket holds 0.003, 0.005 and the negative delay: 3. 0.0051 makes it 4 at
        // 0.01, 0.03 makes it 5 at 0.05, the two 0.7 make it 7 at 1, and 30 is in +Inf alone: 8.
        // Bounds that gain nothing repeat the count before them.
        const QList<std::pair<const char*, double>> expected = {
            {"0.005", 3}, {"0.01", 4}, {"0.02", 4}, {"0.05", 5}, {"0.1", 5}, {"0.2", 5},
            {"0.5", 5},   {"1", 7},    {"2", 7},    {"5", 7},    {"10", 7},  {"+Inf", 8}};
        // The table must name every bound and +Inf, so a bound added to kDelayBounds fails here
        // until its count is added above.
        QCOMPARE(qsizetype(expected.size()), qsizetype(metrics::kDelayBounds.size() + 1));
        for (const auto& [le, count] : expected)
            QCOMPARE(sampleOf(text, QByteArray("zentrova_switch_delay_seconds_bucket{le=\"") + le + "\"}"),
                     count);
        QCOMPARE(sampleOf(text, "zentrova_switch_delay_seconds_count"), 8.0);
        // Compared with a tolerance, as the sum went through text and the additions round.
        QVERIFY(qFuzzyCompare(sampleOf(text, "zentrova_switch_delay_seconds_sum"), sum));
        // The buckets in order, +Inf last, then _sum and _count.
        const qsizetype inf = text.indexOf("_bucket{le=\"+Inf\"}");
        // indexOf gives -1 for a text that isn't there; the samples read above have already shown
        // that these lines exist, so the positions compared are real ones.
        QVERIFY(text.indexOf("_bucket{le=\"10\"}") < inf);
        QVERIFY(inf < text.indexOf("zentrova_switch_delay_seconds_sum"));
        QVERIFY(text.indexOf("_sum") < text.indexOf("_count"));
    }

    // Every family has its HELP and TYPE; every kind and every state a
    // sample of its own, the current state alone 1; the memory only when it
    // is known.
    void families() {
        Values v;
        v.switches = 7;
        // Only one kind has an entry; the others must still be written, as 0, which the loop over
        // the kinds checks.
        v.failed.insert(QStringLiteral("timeout"), 2);
        v.rendererRestarts = 1;
        v.startTime = 1767441600;
        v.state = QStringLiteral("paused");
        v.pageId = 42;
        const QStringList kinds = PagePolicy::failureKinds();
        const QStringList states = ControlServer::stateWords();
        QByteArray text = metrics::render(v, kinds, states);
        const QList<std::pair<QByteArray, QByteArray>> families = {
            {"zentrova_switches_total", "counter"},
            {"zentrova_switch_delay_seconds", "histogram"},
            {"zentrova_pages_failed_total", "counter"},
            {"zentrova_renderer_restarts_total", "counter"},
            {"zentrova_start_time_seconds", "gauge"},
            {"zentrova_state", "gauge"},
            {"zentrova_page_id", "gauge"}};
        for (const auto& [name, type] : families) {
            // The line feed in front ties the match to the start of a line; the family written
            // first has none before it, hence startsWith. The space behind the name keeps a longer
            // name from passing for it.
            QVERIFY2(text.contains("\n# HELP " + name + ' ') || text.startsWith("# HELP " + name + ' '),
                     name);
            QVERIFY2(text.contains("\n# TYPE " + name + ' ' + type + '\n'), name);
        }
        // pssBytes is not set yet. Not even the name may appear, so the HELP and TYPE lines have
        // to be left out along with the sample.
        QVERIFY(!text.contains("zentrova_memory_pss_bytes"));
        QCOMPARE(sampleOf(text, "zentrova_switches_total"), 7.0);
        QCOMPARE(sampleOf(text, "zentrova_renderer_restarts_total"), 1.0);
        QCOMPARE(sampleOf(text, "zentrova_page_id"), 42.0);
        QCOMPARE(sampleOf(text, "zentrova_start_time_seconds"), 1767441600.0);
        for (const QString& kind : kinds)
            QCOMPARE(sampleOf(text, "zentrova_pages_failed_total{cause=\"" + kind.toUtf8() + "\"}"),
                     kind == QLatin1String("timeout") ? 2.0 : 0.0);
        for (const QString& state : states)
            QCOMPARE(sampleOf(text, "zentrova_state{state=\"" + state.toUtf8() + "\"}"),
                     state == QLatin1String("paused") ? 1.0 : 0.0);
        // The same values with only the memory added, so the new sample can come from nothing
        // else.
        v.pssBytes = 123456789;
        text = metrics::render(v, kinds, states);
        QCOMPARE(sampleOf(text, "zentrova_memory_pss_bytes"), 123456789.0);
        QVERIFY(text.endsWith('\n'));
    }

    // Each cause the page policy gives is known by its kind; what it did
    // not make is "other", and every kind is one of the fixed set.
    void failureKinds_data() {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("kind");
        QTest::newRow("http") << "The server answered with the error 500." << "http";
        QTest::newRow("certificate") << "The site's certificate was not accepted (expired)." << "certificate";
        QTest::newRow("dns") << "The site's name was not found (no such host)." << "dns";
        QTest::newRow("network") << "The page could not be loaded (connection refused)." << "network";
        QTest::newRow("timeout") << "The page did not finish loading within 30 seconds." << "timeout";
        QTest::newRow("busy") << "The page kept the program too busy (900 changes in a second)." << "busy";
        QTest::newRow("hung") << "The page stopped responding." << "hung";
        QTest::newRow("crashed") << "The page's renderer ended unexpectedly." << "crashed";
        // A text that fits none of the policy's sentences must not become a label itself: the
        // address and its token would then be in the metrics.
        QTest::newRow("someone else's") << "https://example.org/?token=abc" << "other";
    }
    void failureKinds() {
        QFETCH(QString, cause);
        QFETCH(QString, kind);
        QCOMPARE(PagePolicy::failureKind(cause), kind);
        // families() renders its samples from this same list, so a kind outside it would have no
        // sample there.
        QVERIFY(PagePolicy::failureKinds().contains(kind));
    }

    void listen_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("why");  // part of the warning; empty: none
        // Absent and "Off" are choices, not mistakes: nothing is taken and nothing is said.
        QTest::newRow("absent") << "" << false << "" << 0 << "";
        QTest::newRow("off") << "Off" << false << "" << 0 << "";
        QTest::newRow("loopback") << "127.0.0.1:9431" << true << "127.0.0.1" << 9431 << "";
        QTest::newRow("port alone: loopback") << "9431" << true << "127.0.0.1" << 9431 << "";
        QTest::newRow("localhost") << "localhost:9100" << true << "127.0.0.1" << 9100 << "";
        QTest::newRow("IPv6 loopback") << "[::1]:9431" << true << "::1" << 9431 << "";
        QTest::newRow("every address, as given") << "0.0.0.0:9431" << true << "0.0.0.0" << 9431 << "";
        QTest::newRow("another address, as given") << "192.0.2.7:9431" << true << "192.0.2.7" << 9431 << "";
        QTest::newRow("blanks around") << "  127.0.0.1:9431 " << true << "127.0.0.1" << 9431 << "";
        // "::1:9431" is a valid IPv6 address as a whole, so where the address ends and the port
        // begins can't be told without brackets.
        QTest::newRow("IPv6 unbracketed") << "::1:9431" << false << "" << 0 << "brackets";
        QTest::newRow("IPv6 without port") << "[::1]" << false << "" << 0 << "[ADDRESS]:PORT";
        QTest::newRow("IPv4 in brackets") << "[127.0.0.1]:9431" << false << "" << 0 << "no IPv6 address";
        QTest::newRow("port 0") << "127.0.0.1:0" << false << "" << 0 << "no port";
        // One more than the largest port, 65535; cut to 16 bits it would become 0.
        QTest::newRow("port too large") << "127.0.0.1:65536" << false << "" << 0 << "no port";
        QTest::newRow("no port") << "127.0.0.1:" << false << "" << 0 << "no port";
        // QString's own number parsing takes a leading plus, so a port must be checked for being
        // digits alone.
        QTest::newRow("port with a sign") << "127.0.0.1:+80" << false << "" << 0 << "no port";
        QTest::newRow("port and more") << "127.0.0.1:9431x" << false << "" << 0 << "no port";
        QTest::newRow("short IPv4") << "10.1:9431" << false << "" << 0 << "no IP address";
        QTest::newRow("host name") << "screens.example:9431" << false << "" << 0 << "not looked up";
        QTest::newRow("no address") << ":9431" << false << "" << 0 << "no IP address";
    }
    void listen() {
        QFETCH(QString, setting);
        QFETCH(bool, taken);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, why);
        // Filled beforehand, so a row without a warning proves that parseListen empties the text
        // and doesn't just leave it alone.
        QString said = QStringLiteral("left as it was");
        const std::optional<metrics::Listen> l = metrics::parseListen(setting, &said);
        QCOMPARE(l.has_value(), taken);
        // A failed QCOMPARE returns from the test, so l surely holds a value when it is read here.
        if (taken) {
            QCOMPARE(l->host, QHostAddress(host));
            QCOMPARE(int(l->port), port);
        }
        if (why.isEmpty())
            QVERIFY2(said.isEmpty(), qPrintable(said));
        else
            QVERIFY2(said.contains(why), qPrintable(said));
    }

    // The setting as zentrova.ini holds it, brackets and all.
    void settingAsWritten_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("read");
        QTest::newRow("absent") << QByteArray("[General]\nPreload=3\n") << "";
        QTest::newRow("IPv4") << QByteArray("[General]\nMetrics=127.0.0.1:9431\n") << "127.0.0.1:9431";
        QTest::newRow("IPv6") << QByteArray("[General]\nMetrics=[::1]:9431\n") << "[::1]:9431";
        QTest::newRow("blanks") << QByteArray("[General]\nMetrics = [::1]:9431 \n") << "[::1]:9431";
        QTest::newRow("without a section") << QByteArray("Metrics=0.0.0.0:9100\n") << "0.0.0.0:9100";
    }
    void settingAsWritten() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, read);
        QTemporaryDir dir;
        TestEnvironment env;
        // RunSettings::metrics() takes no path, so the environment must point to the folder before
        // it is called.
        env.folder(dir.path());
        QFile f(dir.filePath("zentrova.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini);
        // Closing writes out what QFile still buffers; the setting is read by name from the
        // folder, not through f.
        f.close();
        QCOMPARE(RunSettings::metrics(), read);
        // Each text read, brackets included, must be one that parseListen takes, and the empty
        // text one that it doesn't; without a place for the warning nullptr is passed.
        QVERIFY(metrics::parseListen(read, nullptr).has_value() == !read.isEmpty());
    }

    // What one request head gets.
    void respond_data() {
        // The heads are given without the blank line that ends them on the wire.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("metrics");  // the text is the body
        QTest::newRow("GET") << QByteArray("GET /metrics HTTP/1.1\r\nHost: x\r\n") << QByteArray("200 OK")
                             << true;
        QTest::newRow("HTTP/1.0, a query")
            << QByteArray("GET /metrics?name[]=up HTTP/1.0\r\n") << QByteArray("200 OK") << true;
        QTest::newRow("HEAD") << QByteArray("HEAD /metrics HTTP/1.1\r\n") << QByteArray("200 OK") << false;
        QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\n") << QByteArray("404 Not Found") << false;
        QTest::newRow("longer path") << QByteArray("GET /metrics/x HTTP/1.1\r\n")
                                     << QByteArray("404 Not Found") << false;
        QTest::newRow("case") << QByteArray("GET /Metrics HTTP/1.1\r\n") << QByteArray("404 Not Found")
                              << false;
        QTest::newRow("POST") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 2\r\n")
                              << QByteArray("405 Method Not Allowed") << false;
        QTest::newRow("PUT") << QByteArray("PUT /metrics HTTP/1.1\r\n")
                             << QByteArray("405 Method Not Allowed") << false;
        QTest::newRow("lower-case get")
            << QByteArray("get /metrics HTTP/1.1\r\n") << QByteArray("405 Method Not Allowed") << false;
        // The path is judged before the method: a wrong method on an unknown path gets 404, and
        // 405 is kept for /metrics.
        QTest::newRow("DELETE elsewhere")
            << QByteArray("DELETE /x HTTP/1.1\r\n") << QByteArray("404 Not Found") << false;
        QTest::newRow("absolute form")
            << QByteArray("GET http://h/metrics HTTP/1.1\r\n") << QByteArray("400 Bad Request") << false;
        QTest::newRow("HTTP/2") << QByteArray("GET /metrics HTTP/2\r\n") << QByteArray("400 Bad Request")
                                << false;
        QTest::newRow("no version") << QByteArray("GET /metrics\r\n") << QByteArray("400 Bad Request")
                                    << false;
        QTest::newRow("noise") << QByteArray("\x16\x03\x01\x02") << QByteArray("400 Bad Request") << false;
    }
    void respond() {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, status);
        QFETCH(bool, metrics);
        // Counts how often the text is made: once for a 200, even for HEAD, which needs its
        // length, and not at all for a refusal.
        int made = 0;
        const QByteArray answer = metrics::respond(head, [&] {
            ++made;
            return QByteArray("zentrova_up 1\n");
        });
        QCOMPARE(statusLine(answer), "HTTP/1.1 " + status);
        // Cut before the blank line, so the last header has no line end behind it; the checks
        // below therefore look for the line end in front of a header's name.
        const QByteArray headers = answer.left(answer.indexOf("\r\n\r\n"));
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        QVERIFY(headers.contains("\r\nConnection: close"));
        if (status.startsWith("200")) {
            QCOMPARE(made, 1);
            QVERIFY(headers.contains("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8"));
            // "zentrova_up 1" and its line feed are 14 bytes. HEAD must give the same length as
            // GET although its body is empty.
            QVERIFY(headers.contains("\r\nContent-Length: 14"));
            QCOMPARE(body, metrics ? QByteArray("zentrova_up 1\n") : QByteArray());
        } else {
            QCOMPARE(made, 0);
            QVERIFY(!body.contains("zentrova"));
        }
        if (status.startsWith("405")) QVERIFY(headers.contains("\r\nAllow: GET, HEAD"));
    }

    // Over real sockets: each answer, and the connection closed after it.
    void refusals_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("scrape") << QByteArray("GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                                << QByteArray("200 OK");
        // Bare line feeds end the lines and the head as well as CR LF does.
        QTest::newRow("line feeds only") << QByteArray("GET /metrics HTTP/1.0\n\n") << QByteArray("200 OK");
        QTest::newRow("wrong path") << QByteArray("GET /index.html HTTP/1.1\r\n\r\n")
                                    << QByteArray("404 Not Found");
        QTest::newRow("wrong method") << QByteArray("POST /metrics HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
                                      << QByteArray("405 Method Not Allowed");
        // Three times the limit, so the head is too large long before its blank line arrives.
        QTest::newRow("oversize head")
            << "GET /metrics HTTP/1.1\r\nX-Fill: " + QByteArray(3 * Server::kMaxRequest, 'a') + "\r\n\r\n"
            << QByteArray("431 Request Header Fields Too Large");
    }
    void refusals() {
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, status);
        int made = 0;
        Server server(
            [&] {
                ++made;
                return QByteArray("zentrova_up 1\n");
            },
            2000);
        // Port 0 lets the system choose a free port, which server.port() then tells, so tests
        // running side by side don't collide.
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client c(server.port());
        // This succeeds before the server has run: the system completes the connection for a
        // listening socket, and the server takes it up once the event loop runs.
        QVERIFY(c.socket.waitForConnected(5000));
        c.socket.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(c.got.contains("\r\n\r\n"), 5000);
        QCOMPARE(statusLine(c.got), "HTTP/1.1 " + status);
        QCOMPARE(made, status.startsWith("200") ? 1 : 0);
        if (made) QVERIFY(c.got.endsWith("\r\n\r\nzentrova_up 1\n"));
        // Closed by the server: at once after an answer, at the latest when
        // the connection's time is up.
        QTRY_VERIFY_WITH_TIMEOUT(c.closed(), 4000);
        // The client's side being closed is not enough: the server must also have let go of the
        // connection, or its count would creep up to the limit.
        QTRY_COMPARE_WITH_TIMEOUT(server.clients(), 0, 2000);
    }

    // A head that comes in pieces is answered once it is whole; a client
    // that sends nothing, or never finishes its head, is closed when its
    // time is up.
    void slowClients() {
        // 600 ms for a connection: longer than the pause of 150 ms between the two pieces, and
        // short enough to wait for.
        Server server([] { return QByteArray("zentrova_up 1\n"); }, 600);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        Client pieces(server.port()), silent(server.port()), unfinished(server.port());
        for (Client* c : {&pieces, &silent, &unfinished}) QVERIFY(c->socket.waitForConnected(5000));
        pieces.socket.write("GET /metr");
        // Whole lines, but the blank line that ends the head never comes.
        unfinished.socket.write("GET /metrics HTTP/1.1\r\nHost: x\r\n");
        QTest::qWait(150);
        QVERIFY(pieces.got.isEmpty());
        pieces.socket.write("ics HTTP/1.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(pieces.closed(), 3000);
        QCOMPARE(statusLine(pieces.got), QByteArray("HTTP/1.1 200 OK"));
        // The silent client, connected at about the same time, is still open, so the first was
        // closed because it was answered and not because its time was up.
        QVERIFY(!silent.closed());
        QTRY_VERIFY_WITH_TIMEOUT(silent.closed() && unfinished.closed(), 3000);
        QVERIFY(silent.got.isEmpty());
        QVERIFY(unfinished.got.isEmpty());
    }

    // More connections than it keeps: the oldest go, the server holds no
    // more than its limit, and a scrape still gets its answer.
    void connectionLimit() {
        // With 30 seconds for each connection, one that closes within the waits below was closed
        // for the limit and not for its time.
        Server server([] { return QByteArray("zentrova_up 1\n"); }, 30000);
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        // Held by pointer, as a Client can't move when the vector grows; the order is that of
        // connecting, so front() is the oldest.
        std::vector<std::unique_ptr<Client>> idle;
        for (int i = 0; i < Server::kMaxClients + 4; ++i) {
            idle.push_back(std::make_unique<Client>(server.port()));
            QVERIFY(idle.back()->socket.waitForConnected(5000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(server.clients(), Server::kMaxClients, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(idle.front()->closed(), 3000);
        // The newest idle client is kept: room is made at the old end, not by turning newcomers
        // away.
        QVERIFY(!idle.back()->closed());
        // The server is full at this point, so this connection has to push out another idle one to
        // be answered.
        Client scrape(server.port());
        QVERIFY(scrape.socket.waitForConnected(5000));
        scrape.socket.write("GET /metrics HTTP/1.1\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(scrape.closed(), 3000);
        QCOMPARE(statusLine(scrape.got), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(server.clients() <= Server::kMaxClients);
    }
};

// Needs no display, but does make the application object whose event loop the sockets and timers
// run on.
QTEST_GUILESS_MAIN(TestMetrics)
#include "test_metrics.moc"
