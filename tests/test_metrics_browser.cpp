// The metrics of the real program on a display without a window manager,
// its pages on loopback: scraped over HTTP while the rotation runs, the
// text is what Prometheus' own checker accepts, the switches counted grow
// between two scrapes, and no page's address (nor the token in it) is in it.
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <csignal>

#include "tests/loopserver.h"
#include "tests/procinfo.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

struct Scrape {
    QByteArray status;  // the status line; empty when nobody answered
    QByteArray body;
};

Scrape scrape(quint16 port, const QByteArray& request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(2000)) return {};
    s.write(request);
    QByteArray got;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) got += s.readAll();
    got += s.readAll();
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end < 0) return {};
    return {got.left(got.indexOf("\r\n")), got.mid(end + 4)};
}

double sampleOf(const QByteArray& text, const QByteArray& series) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(series + ' ')) return line.mid(series.size() + 1).toDouble();
    return std::nan("");
}

// A port nobody listens on now.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

}  // namespace

class TestMetricsBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // The next page prepared ahead and cut to (the default), and loaded in
    // place at the switch: both are counted and timed.
    void scrapedDuringARun_data() {
        QTest::addColumn<int>("preload");
        QTest::newRow("prepared") << 3;
        QTest::newRow("in place") << 0;
    }
    void scrapedDuringARun() {
        QFETCH(int, preload);
        LoopServer server;
        int shade = 40;
        for (const QByteArray path : {"/start", "/page1?token=SECRETONE", "/page2?token=SECRETTWO"}) {
            server.setReply(path, LoopServer::Reply{200, "text/html",
                                                    LoopServer::colourPage(qRgb(shade, 200 - shade, 90))});
            shade += 60;
        }
        database::Defaults d;
        d.mode = 0;  // the run starts by itself
        d.cycles = 20;
        d.switching = 2;
        // Addresses with tokens in them, and one the address rule refuses.
        d.pages = {server.url("/page1?token=SECRETONE"), server.url("/page2?token=SECRETTWO"),
                   QStringLiteral("mailto:ops@example.org?subject=SECRETMAIL")};
        ProgramRun prog(d, server.url("/start"));
        const quint16 port = freePort();
        {
            QSettings ini(prog.folder() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Metrics", QStringLiteral("127.0.0.1:%1").arg(port));
            ini.setValue("Preload", preload);
        }
        QVERIFY(prog.start());

        // Served from the start, before the run begins.
        Scrape first;
        QTRY_VERIFY_WITH_TIMEOUT((first = scrape(port)).status == "HTTP/1.1 200 OK", 30000);
        QCOMPARE(sampleOf(first.body, "zentrova_state{state=\"stopped\"}"), 1.0);
        QCOMPARE(sampleOf(first.body, "zentrova_page_id"), 0.0);
        const double started = sampleOf(first.body, "zentrova_start_time_seconds");
        const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000;
        QVERIFY2(started > now - 120 && started <= now + 1, first.body);

        // Running: a few switches, then more.
        Scrape a;
        QTRY_VERIFY_WITH_TIMEOUT((a = scrape(port)).status == "HTTP/1.1 200 OK" &&
                                     sampleOf(a.body, "zentrova_switches_total") >= 2,
                                 60000);
        const double switches = sampleOf(a.body, "zentrova_switches_total");
        Scrape b;
        QTRY_VERIFY_WITH_TIMEOUT((b = scrape(port)).status == "HTTP/1.1 200 OK" &&
                                     sampleOf(b.body, "zentrova_switches_total") >= switches + 2,
                                 30000);
        const QByteArray& text = b.body;
        QVERIFY2(sampleOf(text, "zentrova_state{state=\"running\"}") == 1.0, text);
        QCOMPARE(sampleOf(text, "zentrova_state{state=\"paused\"}"), 0.0);
        // The switches at a countdown's end were timed, each well within a
        // few seconds.
        const double timed = sampleOf(text, "zentrova_switch_delay_seconds_count");
        QVERIFY2(timed >= 2, text);
        QCOMPARE(sampleOf(text, "zentrova_switch_delay_seconds_bucket{le=\"+Inf\"}"), timed);
        QCOMPARE(sampleOf(text, "zentrova_switch_delay_seconds_bucket{le=\"5\"}"), timed);
        // The refused page was counted by its kind, each time its turn came.
        QVERIFY2(sampleOf(text, "zentrova_pages_failed_total{cause=\"refused\"}") >= 1, text);
        QCOMPARE(sampleOf(text, "zentrova_pages_failed_total{cause=\"timeout\"}"), 0.0);
        const double id = sampleOf(text, "zentrova_page_id");
        QVERIFY2(id >= 1 && id <= 3, text);
        // The program and its engine's processes: well over a few megabytes.
        QVERIFY2(sampleOf(text, "zentrova_memory_pss_bytes") > 50e6, text);
        // No address, nor any part of one.
        for (const QByteArray& secret :
             {QByteArray("SECRET"), QByteArray("token"), QByteArray("/page"), QByteArray("mailto"),
              QByteArray("127.0.0.1"), QByteArray("example.org")})
            QVERIFY2(!text.contains(secret), secret);

        // Anything but a GET or a HEAD of /metrics is refused.
        QCOMPARE(scrape(port, "GET / HTTP/1.1\r\n\r\n").status, QByteArray("HTTP/1.1 404 Not Found"));
        QCOMPARE(scrape(port, "DELETE /metrics HTTP/1.1\r\n\r\n").status,
                 QByteArray("HTTP/1.1 405 Method Not Allowed"));
        const Scrape head = scrape(port, "HEAD /metrics HTTP/1.1\r\n\r\n");
        QCOMPARE(head.status, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(head.body.isEmpty());

        // Prometheus' own checker reads it without a complaint.
        const QString promtool = QStandardPaths::findExecutable(QStringLiteral("promtool"));
        if (promtool.isEmpty())
            QSKIP(
                "promtool is not installed (Debian's prometheus package; promtool from Debian 13 on): "
                "the text was not checked by it");
        QProcess check;
        check.start(promtool, {QStringLiteral("check"), QStringLiteral("metrics")});
        QVERIFY(check.waitForStarted(10000));
        check.write(text);
        check.closeWriteChannel();
        QVERIFY(check.waitForFinished(30000));
        const QByteArray said = check.readAllStandardOutput() + check.readAllStandardError();
        QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0,
                 qPrintable(QString::fromUtf8(said + "\n" + text)));
        QVERIFY2(said.trimmed().isEmpty(), said);
    }

    // A page shown by hand whose renderer dies: the switch is counted (not
    // timed: no countdown ended), the failure by its kind, and the renderer
    // that ended.
    void aRendererDiesUnderAPageShownByHand() {
        LoopServer server;
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1"), server.url("/page2?token=SECRETTWO")};
        ProgramRun prog(d, server.url("/start"));
        const quint16 port = freePort();
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat)
            .setValue("Metrics", QStringLiteral("localhost:%1").arg(port));
        QVERIFY(prog.start());
        Scrape before;
        QTRY_VERIFY_WITH_TIMEOUT((before = scrape(port)).status == "HTTP/1.1 200 OK", 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!prog.status().isEmpty(), 30000);
        QCOMPARE(sampleOf(before.body, "zentrova_renderer_restarts_total"), 0.0);
        // The first page is the current one: the second is a switch.
        QCOMPARE(prog.runCtl({"show", "2"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            !server.hits([](const QByteArray& p) { return p.startsWith("/page2"); }).isEmpty(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(sampleOf(scrape(port).body, "zentrova_page_id"), 2.0, 10000);
        QTest::qWait(500);
        const QList<qint64> renderers = procinfo::renderersOf(prog.process.processId());
        QVERIFY(!renderers.isEmpty());
        for (qint64 pid : renderers) ::kill(static_cast<pid_t>(pid), SIGKILL);
        Scrape after;
        for (QDeadlineTimer until(20000); !until.hasExpired(); QTest::qWait(200))
            if (sampleOf((after = scrape(port)).body, "zentrova_renderer_restarts_total") >= 1) break;
        QVERIFY2(sampleOf(after.body, "zentrova_renderer_restarts_total") >= 1, after.body);
        QTRY_VERIFY_WITH_TIMEOUT(
            sampleOf((after = scrape(port)).body, "zentrova_pages_failed_total{cause=\"crashed\"}") >= 1,
            10000);
        QCOMPARE(sampleOf(after.body, "zentrova_switches_total"), 1.0);
        QCOMPARE(sampleOf(after.body, "zentrova_switch_delay_seconds_count"), 0.0);
        QVERIFY(!after.body.contains("SECRET"));
        QVERIFY(!after.body.contains("unexpectedly"));
    }

    // A page shown by hand that hangs its renderer: its failure is counted
    // by its kind, with the renderer the program ended for it.
    void aHungPageShownByHand() {
        LoopServer server;
        server.setReply(
            "/hang?token=SECRETHANG",
            LoopServer::Reply{
                200, "text/html",
                LoopServer::colourPage(qRgb(200, 40, 40), "setTimeout(function(){ for (;;) {} }, 150);")});
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1"), server.url("/hang?token=SECRETHANG")};
        ProgramRun prog(d, server.url("/start"));
        const quint16 port = freePort();
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat)
            .setValue("Metrics", QStringLiteral("localhost:%1").arg(port));
        QVERIFY(prog.start());
        QTRY_VERIFY_WITH_TIMEOUT(!prog.status().isEmpty(), 30000);
        QCOMPARE(prog.runCtl({"show", "2"}).status, 0);
        Scrape after;
        for (QDeadlineTimer until(25000); !until.hasExpired(); QTest::qWait(200))
            if (sampleOf((after = scrape(port)).body, "zentrova_pages_failed_total{cause=\"hung\"}") >= 1)
                break;
        QVERIFY2(sampleOf(after.body, "zentrova_pages_failed_total{cause=\"hung\"}") == 1, after.body);
        QTRY_VERIFY_WITH_TIMEOUT(
            sampleOf((after = scrape(port)).body, "zentrova_renderer_restarts_total") >= 1, 10000);
        QCOMPARE(sampleOf(after.body, "zentrova_pages_failed_total{cause=\"crashed\"}"), 0.0);
        QVERIFY(!after.body.contains("SECRET"));
        QVERIFY(!after.body.contains("responding"));
    }

    // A malformed setting is told, and nothing listens; the program runs on.
    void malformedSetting() {
        LoopServer server;
        database::Defaults d;
        d.pages = {server.url("/page1")};
        ProgramRun prog(d, server.url("/start"));
        const quint16 port = freePort();
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat)
            .setValue("Metrics", QStringLiteral("::1:%1").arg(port));
        QVERIFY(prog.start(QProcess::SeparateChannels));
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT(
            (err += prog.process.readAllStandardError()).contains("no metrics are served"), 30000);
        QVERIFY2(err.contains("brackets"), err);
        QTRY_VERIFY_WITH_TIMEOUT(!prog.status().isEmpty(), 30000);
        QCOMPARE(scrape(port).status, QByteArray());
        QCOMPARE(prog.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestMetricsBrowser)
#include "test_metrics_browser.moc"
