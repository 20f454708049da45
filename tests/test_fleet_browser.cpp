// A screen whose list is on a PostgreSQL server (a temporary cluster of the
// test's own): the real program on a display without a window manager, Start
// clicked with XTest, pages on loopback. A change made with zentrovactl
// reaches the running screen at a switch; the server stopped mid-run leaves
// the rotation going with no dialog and one warning; a change made once the
// server is back arrives by itself; the Add dialog's write while the server
// is away is reported and stores nothing, and its second submit, once the
// server is back, lands there.
#include <QSettings>
#include <QtTest>

#include "tests/screenfleet.h"
#include "tests/xdisplay.h"

namespace {

QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kStart = centre(7920, 1020, 750, 750);
const QPoint kAdd = centre(9634, 1020, 750, 750);
// In the Add dialog: the first address box and the submit button.
const QPoint kAddress = centre(840, 120, 11000, 375);
const QPoint kSubmit = centre(3960, 10080, 1515, 330);

int ctl(const ProgramRun& prog, const QStringList& args, QString* out = nullptr) {
    QProcess p;
    p.start(prog.ctl(), args);
    if (!p.waitForStarted(10000)) return -1;
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

}  // namespace

class TestFleetBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_DISPLAY();
        ZENTROVA_REQUIRE_SERVER();
    }

    void aScreenOnTheServer() {
        // Four pages, two of them in the list at first, and the one typed
        // into the Add dialog.
        QList<QRgb> colours;
        for (int shade = 65; shade <= 140; shade += 25) colours << qRgb(shade, 200 - shade, 90);
        ScreenFleet fleet(colours);
        PgCluster& pg = fleet.pg;
        LoopServer& server = fleet.server;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        server.setReply("/dialog",
                        LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(165, 35, 90))});
        // Manual mode, many passes, two seconds a page.
        QVERIFY2(fleet.makeList(1, 50, 2, {server.url("/page1"), server.url("/page2")}),
                 qPrintable(fleet.error()));
        // The program folder's own file holds other pages: none of them may
        // be asked for.
        database::Defaults d;
        d.mode = 1;
        d.pages = QStringList{server.url("/file-page")};
        const std::unique_ptr<ProgramRun> program = fleet.screen({.preload = 0}, {}, d);
        ProgramRun& prog = *program;
        auto hits = [&](const QByteArray& path) { return fleet.hits(path); };
        // What the program logs of the list and the rotation, for the checks
        // below and for a failure's message.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_LOGGING_RULES", "zentrova.store.debug=true;zentrova.rotation.debug=true");
        prog.process.setProcessEnvironment(env);
        QString log;
        auto logSoFar = [&] {
            log += QString::fromUtf8(prog.process.readAllStandardError());
            return log;
        };
        // For a failure's message: the program's log, saved whole.
        auto savedLog = [&] {
            QFile f(QDir::temp().filePath(QStringLiteral("zentrova-fleet-log.txt")));
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(logSoFar().toUtf8());
            return QStringLiteral("the program's log is in ") + f.fileName();
        };
        QVERIFY(prog.start(QProcess::SeparateChannels));
        const auto main = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTRY_VERIFY_WITH_TIMEOUT(hits("/start") > 0, 30000);
        // The start-up countdown (shared with the run's) is over before Start.
        QTest::qWait(12500);
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(hits("/page1") > 0 && hits("/page2") > 0, 20000);

        // A page added with zentrovactl against the server is shown at a switch.
        QString said;
        QCOMPARE(ctl(prog, {"--database", pg.uri(), "add", server.url("/page3")}, &said), 0);
        QTRY_VERIFY_WITH_TIMEOUT(hits("/page3") > 0, 15000);

        // The server goes: the rotation goes on over the list it has, and the
        // program shows nothing but its window.
        pg.stop();
        const int before = hits("/page1") + hits("/page2") + hits("/page3");
        QTRY_VERIFY_WITH_TIMEOUT(hits("/page1") + hits("/page2") + hits("/page3") >= before + 4, 20000);
        QCOMPARE(xdisplay::windowsOf(prog.process.processId()).size(), 1);
        QCOMPARE(prog.process.state(), QProcess::Running);

        // Back, and a change made now arrives by itself.
        QVERIFY2(pg.startAgain(), qPrintable(pg.lastError()));
        QVERIFY(pg.psql(
            QStringLiteral("INSERT INTO zentrova.biao1 (db1) VALUES ('%1')").arg(server.url("/page4"))));
        QTRY_VERIFY2_WITH_TIMEOUT(hits("/page4") > 0, qPrintable(savedLog()), 40000);
        QCOMPARE(hits("/file-page"), 0);
        QCOMPARE(logSoFar().count(QStringLiteral("database server went away")), 1);

        // Away again, and a page typed into the Add dialog (which holds the
        // rotation while it is open): the failed write is reported, the
        // dialog stays, nothing reaches the server.
        pg.stop();
        QTRY_COMPARE_WITH_TIMEOUT(logSoFar().count(QStringLiteral("database server went away")), 2, 10000);
        xdisplay::click(*main, kAdd);
        const auto dialog = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Add"), 10000);
        QVERIFY(dialog);
        xdisplay::click(*dialog, kAddress);
        xdisplay::type(server.url("/dialog"));
        xdisplay::click(*dialog, kSubmit);
        const auto report =
            xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Error！"), 10000);
        QVERIFY2(report, "the failed write was not reported");
        QTest::qWait(300);  // drawn and taking input
        xdisplay::click(*report, QPoint(10, 10));
        xdisplay::key("Return");
        QVERIFY(xdisplay::waitForNoWindow(prog.process.processId(), QStringLiteral("Error！")));
        QCOMPARE(prog.process.state(), QProcess::Running);

        // Back: the dialog's second submit stores it, once, on the server.
        QVERIFY2(pg.startAgain(), qPrintable(pg.lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(logSoFar().count(QStringLiteral("database server is back")), 2, 90000);
        QString rows;
        QVERIFY(pg.psql("SELECT db1 FROM zentrova.biao1 ORDER BY id", &rows));
        QVERIFY2(!rows.contains(server.url("/dialog")), qPrintable(rows));
        xdisplay::click(*dialog, kSubmit);
        QTRY_VERIFY_WITH_TIMEOUT(pg.psql("SELECT db1 FROM zentrova.biao1 ORDER BY id", &rows) &&
                                     rows.count(server.url("/dialog")) == 1,
                                 15000);
        // One warning a loss, however many attempts it took to come back.
        QCOMPARE(logSoFar().count(QStringLiteral("database server went away")), 2);
    }

    // A list on the server is written by others than the screen's user: of
    // the files of this computer it shows only those inside LocalFiles, and
    // a page it lists cannot reach one by itself (a server's redirect, a
    // script, a frame). The start page, the screen's own setting, may be any
    // file. Each page has a colour of its own: a screen grab says which one
    // is on screen.
    void filesOfAListOnTheServer() {
        ScreenFleet fleet;
        PgCluster& pg = fleet.pg;
        LoopServer& server = fleet.server;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        QTemporaryDir files;
        const QString dir = QFileInfo(files.path()).canonicalFilePath();
        for (const char* folder : {"signage", "private"}) QVERIFY(QDir(dir).mkpath(folder));
        const QRgb kInside = qRgb(0, 220, 220), kSecret = qRgb(230, 0, 230), kOwnStart = qRgb(230, 200, 0);
        auto write = [&](const QString& path, QRgb colour) {
            QFile f(dir + path);
            return f.open(QIODevice::WriteOnly) && f.write(LoopServer::colourPage(colour)) > 0;
        };
        QVERIFY(write("/signage/inside.html", kInside));
        QVERIFY(write("/private/secret.html", kSecret));
        QVERIFY(write("/private/start.html", kOwnStart));
        QVERIFY(QFile::link(dir + "/private", dir + "/signage/away"));
        const QByteArray secret = QUrl::fromLocalFile(dir + "/private/secret.html").toEncoded();

        server.setReply("/hop", LoopServer::Reply{302, "text/html", "moved", false, 0, secret});
        server.setReply(
            "/self",
            LoopServer::Reply{200, "text/html",
                              LoopServer::colourPage(qRgb(40, 160, 40), "setTimeout(() => location.href = '" +
                                                                            secret + "', 300);")});
        server.setReply("/frame",
                        LoopServer::Reply{200, "text/html",
                                          "<!doctype html><body style='margin:0;background:#2838a0'><iframe "
                                          "style='border:0;width:100vw;height:100vh' src='" +
                                              secret + "'></iframe></body>"});
        // Manual mode, many passes, two seconds a page.
        QVERIFY2(fleet.makeList(1, 50, 2,
                                {QUrl::fromLocalFile(dir + "/private/secret.html").toString(),
                                 QUrl::fromLocalFile(dir + "/signage/inside.html").toString(),
                                 QUrl::fromLocalFile(dir + "/signage/away/secret.html").toString(),
                                 server.url("/hop"), server.url("/self"), server.url("/frame")}),
                 qPrintable(fleet.error()));
        database::Defaults d;
        d.mode = 1;
        const std::unique_ptr<ProgramRun> program = fleet.screen({}, {}, d, dir + "/private/start.html");
        ProgramRun& prog = *program;
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat)
            .setValue("LocalFiles", dir + "/signage");
        QVERIFY(prog.start());
        const auto main = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        auto shows = [&](QRgb colour) {
            return xdisplay::pixelsOf(xdisplay::grab(main->geometry), colour) > 20000;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(kOwnStart), 30000);
        QTest::qWait(12500);
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        // Two passes over the six pages, looked at four times a second.
        bool inside = false;
        int secretSeen = 0;
        auto pageHits = [&] {
            return int(
                server.hits([](const QByteArray& p) { return p == "/hop" || p == "/self" || p == "/frame"; })
                    .size());
        };
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 45000 && !(inside && pageHits() >= 6)) {
            const QImage screen = xdisplay::grab(main->geometry);
            inside = inside || xdisplay::pixelsOf(screen, kInside) > 20000;
            secretSeen += xdisplay::pixelsOf(screen, kSecret) > 500;
            QTest::qWait(250);
        }
        QVERIFY2(inside, "the file inside LocalFiles was never shown");
        QVERIFY2(pageHits() >= 6, "the web pages of the list were not all shown twice");
        // Watched a while more: a page that got there late.
        for (int i = 0; i < 8; ++i) {
            secretSeen += xdisplay::pixelsOf(xdisplay::grab(main->geometry), kSecret) > 500;
            QTest::qWait(250);
        }
        QCOMPARE(secretSeen, 0);
        QCOMPARE(prog.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestFleetBrowser)
#include "test_fleet_browser.moc"
