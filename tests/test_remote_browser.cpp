// Remote commands to real screens: three programs on displays of their own
// (no window manager), their list on a temporary cluster, three pages of one
// colour each on loopback. --screen A next moves A alone (the loopback
// requests per page, each screen's status); --group lobby pause holds the
// lobby's two screens and not the hall's; a --screen screenshot is a PNG of
// that screen's page colour; a killed screen is named offline, exit 3; a
// screen held in the box at its start refuses with the reason. An override
// kept on the server shows on the screens in its scope, the later one over
// the earlier, until cleared, and on a screen that starts while it lasts.
// A screen in step reads on each notice only what its channel names (the
// reads counted by the server's own statistics) and acts on it; after its
// connection is cut it reads everything, and takes up what it missed.
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "store/heartbeat.h"
#include "tests/ctlrun.h"
#include "tests/screenfleet.h"
#include "tests/statementcounts.h"
#include "tests/xdisplay.h"

namespace {

using xdisplay::OwnDisplay;
using xdisplay::share;
using Run = CtlRun;

// The full-screen page in its picture, without the countdown's corner.
const QRect kPageArea(0, 0, 1280, 800);

}  // namespace

class TestRemoteBrowser : public QObject {
    Q_OBJECT
    // One screen, "S" of the group "lobby", in step, full screen on a
    // display of its own; three pages of one colour each, and an override's.
    struct Stepped {
        ScreenFleet fleet;
        OwnDisplay display;
        std::unique_ptr<ProgramRun> prog;
    };
    std::unique_ptr<Stepped> m_stepped;
    const QList<QRgb>& kPageColours = ScreenFleet::kColours;
    const QRgb kAlert = qRgb(230, 200, 20);

    QString psqlOut(const QString& sql) { return m_stepped->fleet.rows(sql); }
    // The screen's display shows this colour over its page area.
    bool stepShows(QRgb colour) {
        xdisplay::Other other(m_stepped->display.name);
        return other.isOpen() && share(other.grab(kPageArea), kPageArea, colour) > 0.95;
    }
    // What the screen's heartbeat has read since the last reset, as the
    // server counts its statements: "commands override timeline".
    QString reads() {
        const auto r = statementcounts::heartbeatReads(m_stepped->fleet.pg);
        return r ? r->text() : QStringLiteral("psql failed: ") + m_stepped->fleet.pg.lastError();
    }
    // The group's run set on page `page` (0, 1, 2), its time from now.
    QString runOn(int page) const {
        return QStringLiteral(
                   "UPDATE zentrova.timelines SET page_id = %1, offset_ms = 0, paused_at = NULL, start_at = "
                   "(extract(epoch FROM clock_timestamp()) * 1000)::bigint WHERE screen_group = 'lobby';")
            .arg(m_stepped->fleet.pageIds.value(page));
    }
    void startStepped() {
        m_stepped = std::make_unique<Stepped>();
        Stepped& t = *m_stepped;
        ScreenFleet& f = t.fleet;
        QVERIFY2(f.pg.start(), qPrintable(f.pg.lastError()));
        // The server counts the statements it runs.
        QVERIFY2(statementcounts::enable(f.pg), qPrintable(f.pg.lastError()));
        f.server.setReply("/alert", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kAlert)});
        // Five minutes a page: the run moves only when the test moves it.
        QVERIFY2(f.makeList(0, 100, 300), qPrintable(f.error()));
        QCOMPARE(f.pageIds.size(), 3);
        QVERIFY2(!t.display.name.isEmpty(), "Xvfb did not start");
        t.prog = f.screen({.name = "S", .group = "lobby", .sync = true, .preload = 0}, t.display.name);
        QVERIFY(t.prog->start());
        // The run it began, on the first page.
        QTRY_VERIFY_WITH_TIMEOUT(stepShows(kPageColours[0]), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(psqlOut("SELECT count(*) FROM zentrova.timelines"), QStringLiteral("1"),
                                  10000);
        // Whatever the start read is over.
        QTest::qWait(2000);
    }
    // Counts from zero, with the screen settled.
    void resetReads() { QVERIFY(statementcounts::reset(m_stepped->fleet.pg)); }

private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_DISPLAY();
        ZENTROVA_REQUIRE_SERVER();
    }

    void commandsThroughTheServer() {
        ScreenFleet fleet;
        PgCluster& pg = fleet.pg;
        LoopServer& server = fleet.server;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        const QHash<QByteArray, QRgb> colours{
            {"/page1", fleet.colours[0]}, {"/page2", fleet.colours[1]}, {"/page3", fleet.colours[2]}};
        // Automatic, many passes, five minutes a page: nothing moves by
        // itself while the test runs.
        QVERIFY2(fleet.makeList(0, 100, 300), qPrintable(fleet.error()));
        struct Screen {
            QString name, group;
            OwnDisplay display;
            std::unique_ptr<ProgramRun> prog;
        };
        std::vector<std::unique_ptr<Screen>> screens;
        // Full screen on a display of its own: an automatic run's window goes
        // to the tray, and the page over the display is what a screenshot
        // shows.
        const auto startOn = [&](Screen* s) {
            s->prog = fleet.screen({.name = s->name, .group = s->group, .preload = 0}, s->display.name);
            return s->prog->start();
        };
        for (const auto& [name, group] :
             {std::pair{"A", "lobby"}, std::pair{"B", "lobby"}, std::pair{"C", "hall"}}) {
            auto s = std::make_unique<Screen>();
            s->name = QString::fromLatin1(name);
            s->group = QString::fromLatin1(group);
            QVERIFY2(!s->display.name.isEmpty(), "Xvfb did not start");
            QVERIFY(startOn(s.get()));
            screens.push_back(std::move(s));
        }
        auto ctl = [&](const QStringList& args) {
            return runCtl(screens[0]->prog->ctl(), QStringList{"--database", pg.uri()} + args);
        };
        // Each screen's status through the server, by name.
        auto statuses = [&] {
            const Run r = ctl({"--all", "status", "--json"});
            return QJsonDocument::fromJson(r.out).object();
        };
        auto hitsOf = [&](const QByteArray& path) { return fleet.hits(path); };
        // All three running on the first page.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QJsonObject all = statuses();
                if (all.size() != 3) return false;
                for (const QJsonValue& v : all)
                    if (v.toObject().value("state").toString() != QLatin1String("running") ||
                        !v.toObject().value("url").toString().endsWith("/page1"))
                        return false;
                return true;
            }(),
            60000);
        QTRY_COMPARE_WITH_TIMEOUT(hitsOf("/page1"), 3, 10000);

        // --screen A next: A alone asks for the second page.
        Run r = ctl({"--screen", "A", "next"});
        QCOMPARE(r.status, 0);
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("A: ok"));
        QTRY_COMPARE_WITH_TIMEOUT(hitsOf("/page2"), 1, 10000);
        QTest::qWait(1000);
        QCOMPARE(hitsOf("/page1"), 3);
        QCOMPARE(hitsOf("/page2"), 1);
        QCOMPARE(hitsOf("/page3"), 0);
        QJsonObject all = statuses();
        QVERIFY(all["A"].toObject()["url"].toString().endsWith("/page2"));
        QVERIFY(all["B"].toObject()["url"].toString().endsWith("/page1"));
        QVERIFY(all["C"].toObject()["url"].toString().endsWith("/page1"));

        // --group lobby pause: A and B paused, C runs on.
        r = ctl({"--group", "lobby", "pause"});
        QCOMPARE(r.status, 0);
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("A: ok\nB: ok"));
        all = statuses();
        QCOMPARE(all["A"].toObject()["state"].toString(), QStringLiteral("paused"));
        QCOMPARE(all["B"].toObject()["state"].toString(), QStringLiteral("paused"));
        QCOMPARE(all["C"].toObject()["state"].toString(), QStringLiteral("running"));
        // Asked again, the screens refuse as the local socket does.
        r = ctl({"--group", "lobby", "pause"});
        QCOMPARE(r.status, 1);
        QCOMPARE(
            QString::fromUtf8(r.out).trimmed(),
            QStringLiteral("A: refused: the rotation is paused already\nB: refused: the rotation is paused "
                           "already"));

        // A screenshot of A: its page's colour, whole PNG.
        QTemporaryDir dir;
        const QString file = dir.filePath("a.png");
        QImage picture;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (ctl({"--screen", "A", "screenshot", "-o", file}).status != 0) return false;
                picture = QImage(file, "PNG");
                return share(picture, kPageArea, colours["/page2"]) > 0.95;
            }(),
            20000);
        QVERIFY(!picture.isNull() && picture.width() <= 1920);
        const Run bShot = ctl({"--screen", "B", "screenshot"});
        QCOMPARE(bShot.status, 0);
        const QImage bPicture = QImage::fromData(bShot.out, "PNG");
        QVERIFY2(share(bPicture, kPageArea, colours["/page1"]) > 0.95,
                 qPrintable(QString::number(share(bPicture, kPageArea, colours["/page1"]))));
        QCOMPARE(fleet.rows("SELECT string_agg(screen, ',' ORDER BY screen) FROM zentrova.screenshots"),
                 QStringLiteral("A,B"));

        // Overrides kept on the server. One for all screens: zentrovactl
        // says each shows it once its row does, and each screen's picture
        // is its colour. One for the lobby set later is shown there alone;
        // the lobby's clear brings the lobby back to the one for all, and
        // the clear of all brings each screen back to its page, the paused
        // ones paused.
        const QRgb alert = qRgb(230, 200, 20), lobbyAlert = qRgb(200, 20, 200);
        server.setReply("/alert", LoopServer::Reply{200, "text/html", LoopServer::colourPage(alert)});
        server.setReply("/lobby-alert",
                        LoopServer::Reply{200, "text/html", LoopServer::colourPage(lobbyAlert)});
        const auto shows = [&](const QString& name, QRgb colour) {
            const QString f = dir.filePath(name + ".png");
            return ctl({"--screen", name, "screenshot", "-o", f}).status == 0 &&
                   share(QImage(f, "PNG"), kPageArea, colour) > 0.95;
        };
        r = ctl({"override", server.url("/alert")});
        QVERIFY2(r.status == 0, r.out.constData());
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("A: shows it\nB: shows it\nC: shows it"));
        for (const char* name : {"A", "B", "C"}) QTRY_VERIFY_WITH_TIMEOUT(shows(name, alert), 10000);
        r = ctl({"--group", "lobby", "override", server.url("/lobby-alert"), "--for", "10m"});
        QVERIFY2(r.status == 0, r.out.constData());
        QCOMPARE(QString::fromUtf8(r.out).trimmed(), QStringLiteral("A: shows it\nB: shows it"));
        QTRY_VERIFY_WITH_TIMEOUT(shows("A", lobbyAlert), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shows("B", lobbyAlert), 10000);
        QVERIFY(shows("C", alert));
        r = ctl({"--group", "lobby", "override", "--clear"});
        QVERIFY2(r.status == 0, r.out.constData());
        QCOMPARE(
            QString::fromUtf8(r.out).trimmed(),
            QStringLiteral("A: shows %1 (the override for all screens)\nB: shows %1 (the override for all "
                           "screens)")
                .arg(server.url("/alert")));
        QTRY_VERIFY_WITH_TIMEOUT(shows("A", alert), 10000);
        r = ctl({"override", "--clear"});
        QVERIFY2(r.status == 0, r.out.constData());
        QCOMPARE(QString::fromUtf8(r.out).trimmed(),
                 QStringLiteral("A: back to its rotation\nB: back to its rotation\nC: back to its rotation"));
        QTRY_VERIFY_WITH_TIMEOUT(shows("A", colours["/page2"]), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shows("B", colours["/page1"]), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shows("C", colours["/page1"]), 10000);
        all = statuses();
        QCOMPARE(all["A"].toObject()["state"].toString(), QStringLiteral("paused"));
        QCOMPARE(all["C"].toObject()["state"].toString(), QStringLiteral("running"));

        // C killed: offline three beats later, named, exit 3; the others
        // still answer.
        Screen& c = *screens[2];
        c.prog->killWhole();
        QTRY_VERIFY_WITH_TIMEOUT(ctl({"--all", "reload"}).status == 3, 30000);
        r = ctl({"--all", "reload"});
        QCOMPARE(r.status, 3);
        const QStringList lines = QString::fromUtf8(r.out).trimmed().split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("A: ok"));
        QCOMPARE(lines[1], QStringLiteral("B: ok"));
        QVERIFY2(lines[2].startsWith("C: offline (last seen "), qPrintable(lines[2]));
        for (const auto& s : screens)
            if (s.get() != &c) QCOMPARE(s->prog->process.state(), QProcess::Running);

        // An override set while C is away: C, started again, shows it.
        r = ctl({"override", server.url("/alert")});
        QCOMPARE(r.status, 3);
        QVERIFY2(r.out.contains("C: offline (last seen "), r.out.constData());
        QVERIFY(startOn(&c));
        QTRY_VERIFY_WITH_TIMEOUT(shows("C", alert), 60000);
        QVERIFY(shows("A", alert));
    }

    // Each notice on its own, in this order: through the real tool or as
    // the server sends it (`sql`); the reads it brings ("commands override
    // timeline"), and what the screen shows then (a page, 0 to 2; -1 the
    // override).
    void eachNoticeReadsWhatItNames_data() {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("read");
        QTest::addColumn<int>("shown");
        QTest::newRow("a command") << QStringList{"--screen", "S", "status"} << QString() << "1 0 0" << 0;
        QTest::newRow("an override for the screen")
            << QStringList{}
            << "INSERT INTO zentrova.overrides (scope, name, url, set_at) VALUES ('screen', 'S', '%1', "
               "clock_timestamp()); SELECT pg_notify('zentrova_override', '');"
            << "0 1 0" << -1;
        QTest::newRow("the override cleared")
            << QStringList{} << "DELETE FROM zentrova.overrides; SELECT pg_notify('zentrova_override', '');"
            << "0 1 0" << 0;
        QTest::newRow("the group's run")
            << QStringList{} << "%run1 SELECT pg_notify('zentrova_timeline', 'lobby');"
            << "0 0 1" << 1;
        // The row moved without a notice of its own: only a read shows it.
        QTest::newRow("another group's run")
            << QStringList{} << "%run2 SELECT pg_notify('zentrova_timeline', 'hall');" << "0 0 0" << 1;
        QTest::newRow("a run's notice naming no group")
            << QStringList{} << "SELECT pg_notify('zentrova_timeline', '');" << "0 0 1" << 2;
        QTest::newRow("a command for another screen")
            << QStringList{}
            << "INSERT INTO zentrova.commands (screen, command) VALUES ('elsewhere', 'status');"
               " SELECT pg_notify('zentrova_commands', 'elsewhere');"
            << "0 0 0" << 2;
        QTest::newRow("a command's notice naming no screen")
            << QStringList{} << "SELECT pg_notify('zentrova_commands', '');" << "1 0 0" << 2;
    }
    void eachNoticeReadsWhatItNames() {
        QFETCH(QStringList, command);
        QFETCH(QString, sql);
        QFETCH(QString, read);
        QFETCH(int, shown);
        if (!m_stepped) startStepped();
        QVERIFY(m_stepped && m_stepped->prog);
        Stepped& t = *m_stepped;
        ScreenFleet& f = t.fleet;
        resetReads();
        if (!command.isEmpty()) {
            const Run r = runCtl(t.prog->ctl(), QStringList{"--database", f.pg.uri()} + command);
            QCOMPARE(r.status, 0);
            QVERIFY2(r.out.startsWith("S: page " + f.pageIds[0].toUtf8() + ' '), r.out.constData());
        } else {
            sql.replace("%run1", runOn(1)).replace("%run2", runOn(2)).replace("%1", f.server.url("/alert"));
            QVERIFY2(f.pg.psql("BEGIN; " + sql + " COMMIT;"), qPrintable(f.pg.lastError()));
        }
        const QRgb colour = shown < 0 ? kAlert : kPageColours[shown];
        QTRY_VERIFY_WITH_TIMEOUT(stepShows(colour), 15000);
        // A read the notice should not have brought would be done by now.
        QTest::qWait(1500);
        QVERIFY(stepShows(colour));
        QCOMPARE(reads(), read);
    }

    // The heartbeat's connection cut while things changed on the server
    // without their notices: back, the screen reads everything, carries
    // out the command, shows the override and, when that is cleared (a
    // notice of the override's alone), the page the group's run moved to.
    void allIsReadAgainAtAReconnection() {
        if (!m_stepped) startStepped();
        QVERIFY(m_stepped && m_stepped->prog);
        Stepped& t = *m_stepped;
        PgCluster& pg = t.fleet.pg;
        resetReads();
        // The run moved to the first page, an override for all, a command:
        // no notice.
        const QString silently =
            QStringLiteral(
                "DELETE FROM zentrova.commands; INSERT INTO zentrova.commands (screen, command) VALUES ('S', "
                "'status'); INSERT INTO zentrova.overrides (scope, name, url, set_at) VALUES ('all', '', "
                "'%1', "
                "clock_timestamp()); ")
                .arg(t.fleet.server.url("/alert")) +
            runOn(0);
        QVERIFY2(pg.psql(silently), qPrintable(pg.lastError()));
        QTest::qWait(1000);
        QCOMPARE(reads(), QStringLiteral("0 0 0"));
        QCOMPARE(
            psqlOut("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'zentrova-heartbeat'"),
            QStringLiteral("1"));
        QVERIFY(
            pg.psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = "
                    "'zentrova-heartbeat'"));
        QTRY_COMPARE_WITH_TIMEOUT(psqlOut("SELECT ok FROM zentrova.commands WHERE screen = 'S' AND command = "
                                          "'status' AND answered_at IS NOT NULL"),
                                  QStringLiteral("t"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(stepShows(kAlert), 15000);
        const QStringList counts = reads().split(' ');
        QCOMPARE(counts.size(), 3);
        for (const QString& c : counts) QVERIFY2(c.toInt() >= 1, qPrintable(reads()));
        QVERIFY(
            pg.psql("BEGIN; DELETE FROM zentrova.overrides; SELECT pg_notify('zentrova_override', ''); "
                    "COMMIT;"));
        QTRY_VERIFY_WITH_TIMEOUT(stepShows(kPageColours[0]), 15000);
    }

    void cleanupTestCase() { m_stepped.reset(); }

    // A screen held in the box at its start (its server has none of the
    // list's tables): its row stays alive, and the commands, a screenshot
    // too, are refused with the reason, not left unanswered.
    void aScreenInItsStartUpBox() {
        ScreenFleet fleet;
        PgCluster& pg = fleet.pg;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        QVERIFY(pg.psql("CREATE SCHEMA zentrova"));
        const std::unique_ptr<ProgramRun> program = fleet.screen({.name = "D"});
        ProgramRun& prog = *program;
        QVERIFY(prog.start());
        QVERIFY(xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Error！"), 30000));
        auto ctl = [&](const QStringList& args) {
            return runCtl(prog.ctl(), QStringList{"--database", pg.uri()} + args);
        };
        const QString why =
            "refused: the screen is starting: its main window is not up yet (or a box at its start waits for "
            "an "
            "answer)";
        QTemporaryDir dir;
        const Run shot = ctl({"--screen", "D", "screenshot", "-o", dir.filePath("d.png")});
        QVERIFY2(shot.status == 1, shot.out.constData());
        QCOMPARE(QString::fromUtf8(shot.out).trimmed(), "D: " + why);
        QVERIFY(!QFile::exists(dir.filePath("d.png")));
        // Past three beats the box is still there and the screen not offline.
        QTest::qWait(heartbeat::kOfflineSeconds * 1000 + 2000);
        const Run next = ctl({"--screen", "D", "next"});
        QCOMPARE(next.status, 1);
        QCOMPARE(QString::fromUtf8(next.out).trimmed(), "D: " + why);
        QCOMPARE(prog.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestRemoteBrowser)
#include "test_remote_browser.moc"
