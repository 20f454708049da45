// The real program with the real browser engine, on a virtual display,
// against pages served on the loopback address.
#include <QImage>
#include <QSettings>
#include <QtTest>

#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

bool isPage(const QByteArray& path) {
    return path.startsWith("/page") || path == "/start";
}

// Pixels of exactly this colour on the whole screen, read from the X server.
qsizetype pixelsOf(QRgb colour) {
    return xdisplay::pixelsOf(xdisplay::grab(), colour, 0);
}

QList<QByteArray> paths(const QList<LoopServer::Hit>& hits) {
    QList<QByteArray> out;
    for (const auto& h : hits) out << h.path;
    return out;
}

}  // namespace

class TestProgramBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    void startPageIsRequested() {
        LoopServer server;
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        ProgramRun prog(d, server.url("/start"));
        QVERIFY(prog.start());
        QTRY_VERIFY_WITH_TIMEOUT(!server.hits(isPage).isEmpty(), 30000);
        QCOMPARE(server.hits(isPage).first().path, QByteArray("/start"));
        // Manual mode: nothing of the list is shown until Start. In automatic
        // mode the first page would come 11 s after the load; wait well past it.
        const qint64 startAt = server.hits(isPage).first().ms;
        while (server.now() < startAt + 14000) QTest::qWait(250);
        QCOMPARE(paths(server.hits(isPage)), QList<QByteArray>({"/start"}));
        QCOMPARE(prog.process.state(), QProcess::Running);
    }

    // The page is really drawn in the window, whichever way the view is
    // composed into it: the way the program picks for this display, and
    // OpenGL forced (the way it keeps on a machine with a graphics card).
    void startPageIsPainted_data() {
        QTest::addColumn<QByteArray>("rhiBackend");
        QTest::newRow("picked by the program") << QByteArray();
        QTest::newRow("opengl") << QByteArray("opengl");
    }
    void startPageIsPainted() {
        QFETCH(QByteArray, rhiBackend);
        const QRgb colour = qRgb(0x1e, 0xc8, 0x50);
        LoopServer server;
        LoopServer::Reply page;
        page.body = "<!doctype html><html><body style='margin:0;background:#1ec850'></body></html>";
        server.setReply("/start", page);
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        ProgramRun prog(d, server.url("/start"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!rhiBackend.isEmpty()) env.insert("QSG_RHI_BACKEND", QString::fromLatin1(rhiBackend));
        prog.process.setProcessEnvironment(env);
        QVERIFY(pixelsOf(colour) == 0);
        QVERIFY(prog.start());
        // The browser is 747 x 539 pixels, all of it the page's but for the
        // main window's tiny focus box that lies over it.
        const qsizetype want = 747 * 539 * 98 / 100;
        qsizetype seen = 0;
        for (QDeadlineTimer until(30000); !until.hasExpired() && seen < want; QTest::qWait(250))
            seen = pixelsOf(colour);
        if (seen < want) {
            const QString shot = QDir::temp().filePath(
                QStringLiteral("zentrova-paint-%1.png")
                    .arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
            xdisplay::grab().save(shot);
            QFAIL(qPrintable(
                QStringLiteral("%1 pixels of the page's colour; the screen is in %2").arg(seen).arg(shot)));
        }
    }

    // A page's own dialogs (alert, confirm, prompt) never show on an
    // unattended screen: each returns at once as if dismissed, and the page's
    // script goes on. The page reports what it got back to the server.
    void pageDialogsStaySilent() {
        LoopServer server;
        LoopServer::Reply page;
        page.body =
            "<!doctype html><html><body style='background:#202020'><script>"
            "alert('a'); const c = confirm('b'); const p = prompt('c', 'd');"
            "fetch('/after?confirm=' + c + '&prompt=' + p);"
            "</script></body></html>";
        server.setReply("/start", page);
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        ProgramRun prog(d, server.url("/start"));
        QVERIFY(prog.start());
        auto after = [&] { return server.hits([](const QByteArray& p) { return p.startsWith("/after"); }); };
        QTRY_VERIFY_WITH_TIMEOUT(!after().isEmpty(), 30000);
        QCOMPARE(after().first().path, QByteArray("/after?confirm=false&prompt=null"));
        // Nothing but the main window on the display.
        const auto main = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTest::qWait(500);
        for (const xdisplay::Window& w : xdisplay::windowsOf(prog.process.processId()))
            if (!w.overrideRedirect) QVERIFY2(w.id == main->id, qPrintable(w.title));
    }

    // Automatic mode, three pages, cycle 1, switching time 1: page 1 about
    // 11 s after start-up, then pages 2, 3 and 1 at gaps of 6, 2 and 2 s, and
    // then nothing more. Loaded in place (Preload=0), so that each request
    // is a switch; prepared ahead, each page is asked for before its switch
    // (test_switch_browser, bench_schedule).
    void automaticRunKeepsItsTimes() {
        LoopServer server;
        database::Defaults d;
        d.mode = 0;
        d.cycles = 1;
        d.switching = 1;
        d.pages = {server.url("/page1"), server.url("/page2"), server.url("/page3")};
        ProgramRun prog(d, server.url("/start"));
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Preload", 0);
        QVERIFY(prog.start());
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(isPage).size() >= 5, 40000);
        QTest::qWait(4000);  // the notice comes; nothing more is asked for
        const auto hits = server.hits(isPage);
        QCOMPARE(paths(hits), QList<QByteArray>({"/start", "/page1", "/page2", "/page3", "/page1"}));
        auto near = [&](qint64 got, qint64 want, qint64 tolerance) {
            return qAbs(got - want) <= tolerance ? true
                                                 : (qWarning("got %lld ms, want %lld", got, want), false);
        };
        // The load starts the countdown and sends the browser to the start
        // page; the first page comes 11 s after the load. Measured from the
        // start page's request, which follows the load by the engine's own
        // start (up to a few seconds on a loaded machine), so that how fast
        // the program starts does not enter.
        const qint64 first = hits[1].ms - hits[0].ms;
        QVERIFY2(first >= 8500 && first <= 11800, qPrintable(QString::number(first)));
        const qint64 tolerance = 500;
        QVERIFY(near(hits[2].ms - hits[1].ms, 6000, tolerance));
        QVERIFY(near(hits[3].ms - hits[2].ms, 2000, tolerance));
        QVERIFY(near(hits[4].ms - hits[3].ms, 2000, tolerance));
        QCOMPARE(prog.process.state(), QProcess::Running);  // the notice waits; nothing crashed
    }
};

QTEST_MAIN(TestProgramBrowser)
#include "test_program_browser.moc"
