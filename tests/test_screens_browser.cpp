// A screen seen from the server: the real program on a display without a
// window manager, its list on a temporary cluster, pages on loopback. Its
// row of zentrova.screens says which page it shows and is kept up to date; a
// renderer killed under it is counted with the failure; the server going
// away does not stop the rotation, and the row catches up once it is back;
// a second screen with the same Name is refused with the designed box; the
// killed screen goes offline in `zentrovactl screens`, and its successor on
// the same host takes the name at once.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "store/heartbeat.h"
#include "tests/procinfo.h"
#include "tests/screenfleet.h"
#include "tests/xdisplay.h"

class TestScreensBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_DISPLAY();
        ZENTROVA_REQUIRE_SERVER();
    }

    void aScreenSeenFromTheServer() {
        ScreenFleet fleet;
        PgCluster& pg = fleet.pg;
        LoopServer& server = fleet.server;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        // Automatic mode, many passes, three seconds a page.
        QVERIFY2(fleet.makeList(0, 100, 3), qPrintable(fleet.error()));
        auto psql = [&](const QString& sql) { return fleet.rows(sql); };
        // Each run of the screen: the same name, on the suite's display.
        const ScreenFleet::Settings lobby1{.name = "lobby-1", .group = "lobby", .preload = 0};
        const std::unique_ptr<ProgramRun> first = fleet.screen(lobby1);
        ProgramRun& prog = *first;
        QString log;
        auto logSoFar = [&] {
            log += QString::fromUtf8(prog.process.readAllStandardError());
            return log;
        };
        QVERIFY(prog.start(QProcess::SeparateChannels));
        const qint64 pid = prog.process.processId();

        // The row appears at once, and says what the screen shows: a page of
        // the list by its id and address, running, in the window.
        QTRY_COMPARE_WITH_TIMEOUT(psql("SELECT count(*) FROM zentrova.screens WHERE name = 'lobby-1'"),
                                  QStringLiteral("1"), 20000);
        QCOMPARE(psql("SELECT screen_group, pid, fullscreen, version FROM zentrova.screens"),
                 QStringLiteral("lobby|%1|f|%2").arg(pid).arg(ZENTROVA_VERSION));
        const QString onScreen =
            "SELECT s.state, b.db1 FROM zentrova.screens s JOIN zentrova.biao1 b ON b.id = s.page_id"
            " AND b.db1 = s.page_url";
        QTRY_VERIFY2_WITH_TIMEOUT(psql(onScreen).startsWith("running|"), qPrintable(psql(onScreen)), 40000);
        // Kept up to date: the beats follow the rotation over the pages, each
        // one a page that was asked for.
        QSet<QString> seen;
        QElapsedTimer watch;
        watch.start();
        QString lastSeen = psql("SELECT last_seen FROM zentrova.screens");
        int beats = 0;
        while (watch.elapsed() < 30000 && (seen.size() < 2 || beats < 3)) {
            const QString now = psql("SELECT last_seen FROM zentrova.screens");
            if (now != lastSeen) {
                ++beats;
                lastSeen = now;
                const QString row = psql(onScreen);
                QVERIFY2(row.startsWith("running|"), qPrintable(row));
                const QString url = row.section('|', 1);
                const QByteArray path = QUrl(url).path().toUtf8();
                QVERIFY2(!server.hits([&](const QByteArray& p) { return p == path; }).isEmpty(),
                         qPrintable(url));
                seen << url;
            }
            QTest::qWait(250);
        }
        QVERIFY2(seen.size() >= 2, qPrintable(QStringList(seen.begin(), seen.end()).join(", ")));
        QVERIFY(beats >= 3);
        // Its memory counts its browser's processes.
        QVERIFY2(psql("SELECT memory_kb FROM zentrova.screens").toLongLong() > 50000,
                 qPrintable(psql("SELECT memory_kb FROM zentrova.screens")));

        // Its renderer killed: counted, and the failure on the row.
        const QList<qint64> renderers = procinfo::renderersOf(pid);
        QVERIFY(!renderers.isEmpty());
        for (qint64 r : renderers) ::kill(static_cast<pid_t>(r), SIGKILL);
        QTRY_VERIFY2_WITH_TIMEOUT(
            psql(
                "SELECT renderer_restarts >= 1 AND failure_cause IS NOT NULL AND failure_at IS NOT NULL FROM "
                "zentrova.screens") == QLatin1String("t"),
            qPrintable(psql("SELECT renderer_restarts, failure_url, failure_cause FROM zentrova.screens") +
                       "\n" + logSoFar()),
            20000);

        // The server away: the rotation goes on, the outage is told once;
        // back, and the row is up to date again by itself.
        pg.stop();
        const int before = int(server.hits([](const QByteArray& p) { return p.startsWith("/page"); }).size());
        QTRY_VERIFY_WITH_TIMEOUT(
            server.hits([](const QByteArray& p) { return p.startsWith("/page"); }).size() >= before + 4,
            30000);
        QCOMPARE(prog.process.state(), QProcess::Running);
        QVERIFY2(pg.startAgain(), qPrintable(pg.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(
            psql("SELECT now() - last_seen < interval '5 seconds' FROM zentrova.screens"),
            QStringLiteral("t"), 40000);
        QCOMPARE(logSoFar().count("heartbeat cannot reach the database server"), 1);
        // Told once the statement is answered: the row may be read first.
        QTRY_COMPARE_WITH_TIMEOUT(logSoFar().count("heartbeat reaches the database server again"), 1, 5000);

        // A second screen named the same: refused with the designed box.
        const std::unique_ptr<ProgramRun> secondRun = fleet.screen(lobby1);
        ProgramRun& second = *secondRun;
        QVERIFY(second.start(QProcess::SeparateChannels));
        const auto report =
            xdisplay::waitForWindow(second.process.processId(), QStringLiteral("Error！"), 30000);
        QVERIFY2(report, "the second screen was not refused");
        QVERIFY(xdisplay::windowsOf(second.process.processId()).size() == 1);
        QTest::qWait(300);
        xdisplay::click(*report, QPoint(10, 10));
        xdisplay::key("Return");
        QVERIFY(second.process.waitForFinished(15000));
        QCOMPARE(second.process.exitCode(), 1);
        const QString refusal = QString::fromUtf8(second.process.readAllStandardError());
        QVERIFY2(
            refusal.contains("Another screen named \"lobby-1\" is running") && refusal.contains("set Name"),
            qPrintable(refusal));
        QCOMPARE(psql("SELECT pid FROM zentrova.screens"), QString::number(pid));

        auto listed = [&] {
            QProcess p;
            p.start(second.ctl(), {"--database", pg.uri(), "screens", "--json"});
            p.waitForFinished(30000);
            return QJsonDocument::fromJson(p.readAllStandardOutput()).array().at(0).toObject();
        };
        QCOMPARE(listed()["state"].toString(), QStringLiteral("running"));

        // Killed, and started again on this host: the new run takes the
        // name at once, before the old row would have gone offline.
        prog.killWhole();
        QElapsedTimer killed;
        killed.start();
        const std::unique_ptr<ProgramRun> againRun = fleet.screen(lobby1);
        ProgramRun& again = *againRun;
        QVERIFY(again.start());
        QTRY_COMPARE_WITH_TIMEOUT(psql("SELECT pid FROM zentrova.screens"),
                                  QString::number(again.process.processId()), 20000);
        QVERIFY2(killed.elapsed() < heartbeat::kOfflineSeconds * 1000,
                 "the name was taken only once offline");
        QVERIFY(xdisplay::waitForWindow(again.process.processId(), QStringLiteral("Zentrova")));
        QCOMPARE(again.process.state(), QProcess::Running);

        // Killed for good: offline three beats later, as zentrovactl lists it.
        QTRY_COMPARE_WITH_TIMEOUT(listed()["state"].toString(), QStringLiteral("running"), 20000);
        again.killWhole();
        killed.restart();
        QTRY_COMPARE_WITH_TIMEOUT(listed()["state"].toString(), QStringLiteral("offline"), 30000);
        QVERIFY2(killed.elapsed() >= 9000, "offline before three beats were missed");
        QCOMPARE(listed()["name"].toString(), QStringLiteral("lobby-1"));
    }
};

QTEST_MAIN(TestScreensBrowser)
#include "test_screens_browser.moc"
