// The program on a wall screen: the real program on a display without a
// window manager, driven with XTest keys and clicks, pages served on
// loopback. The page over the whole screen and back, the overlay at a
// switch, the designed window's button movies, the screen kept on while the
// rotation runs, logins kept across a restart, and the zoom.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kStart = centre(7920, 1020, 750, 750);
const QPoint kStop = centre(8777, 1020, 750, 750);
// The browser's area in the main window, without the focus box at its
// lower right.
const QRect kBrowser(233, 144, 500, 380);
const QRgb kGreen = qRgb(20, 200, 40);

double share(const QImage& img, QRgb c) {
    return img.isNull()
               ? 0.0
               : double(xdisplay::pixelsOf(img, c, 8)) / (double(img.width()) * double(img.height()));
}

// The share of colour c in the designed window's browser area, the window
// looked up afresh (its place is the one it has now).
double designedShare(qint64 pid, QRgb c) {
    for (const xdisplay::Window& w : xdisplay::windowsOf(pid))
        if (w.geometry.size() == QSize(999, 767))
            return share(xdisplay::grab(kBrowser.translated(w.geometry.topLeft())), c);
    return 0.0;
}

// Whether the designed window's browser area shows colour c within `ms`: the
// first read that does counts (a read made again after it may fall on one of
// the dark frames the engine shows at start-up between the page's first ones).
bool designedShows(qint64 pid, QRgb c, int ms) {
    QDeadlineTimer deadline(ms);
    do {
        if (designedShare(pid, c) > 0.97) return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return designedShare(pid, c) > 0.97;
}

// For a failure message when the designed window does not show colour c:
// the program's windows as the X server lists them, and the whole screen
// saved beside the test's temporary files.
QString seen(qint64 pid, const char* what, QRgb c) {
    if (designedShare(pid, c) > 0.97) return {};
    const QString file = QDir::temp().filePath(
        QStringLiteral("zentrova-wallscreen-%1.png").arg(QString::fromLatin1(what).replace(' ', '-')));
    xdisplay::grab().save(file);
    return QStringLiteral("windows: %1; screen saved as %2").arg(xdisplay::describeWindows(pid), file);
}

// The program with its own XDG folders (the user's configuration and data),
// so that what it keeps there can be seen and nothing of the test user's is
// touched.
struct Screen {
    LoopServer server;
    QTemporaryDir home;
    std::unique_ptr<ProgramRun> prog;

    // The list's pages are paths on the test's server.
    Screen(database::Defaults d, const QStringList& pages, const QMap<QString, QVariant>& ini) {
        d.pages.clear();
        for (const QString& p : pages) d.pages << server.url(p);
        prog = std::make_unique<ProgramRun>(d, server.url("/start"));
        QSettings s(prog->folder() + "/zentrova.ini", QSettings::IniFormat);
        for (auto it = ini.cbegin(); it != ini.cend(); ++it) s.setValue(it.key(), it.value());
    }
    bool start(const QStringList& args = {}) {
        // The pointer away from where the window comes: a button's tooltip
        // would lie over the browser's area.
        xdisplay::moveTo(QPoint(0, 0));
        QProcessEnvironment env = prog->process.processEnvironment();
        if (env.isEmpty()) env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_CACHE_HOME", home.path() + "/cache");
        prog->process.setProcessEnvironment(env);
        prog->process.setArguments(args);
        return prog->start();
    }
    bool restart(const QStringList& args = {}) {
        prog->process.kill();
        prog->process.waitForFinished(10000);
        return start(args);
    }
    qint64 pid() const { return prog->process.processId(); }
    // The files in the program folder, to see that nothing is written there.
    QStringList programFiles() const {
        QStringList out;
        for (QDirIterator it(prog->folder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
             it.hasNext();)
            out << it.next();
        out.sort();
        return out;
    }
    // The values the page sent back as /report?<value>, in order.
    QStringList reports() const {
        QStringList out;
        for (const auto& h : server.hits([](const QByteArray& p) { return p.startsWith("/report?"); }))
            out << QUrl::fromPercentEncoding(h.path.mid(8));
        return out;
    }
};

// The desktop's screen-saver interface, as a test double on a session bus of
// the test's own: it records what the program asks of it.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    uint next = 41;
public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        calls << QStringLiteral("Inhibit %1 (%2) -> %3").arg(application, reason).arg(++next);
        return next;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }
};

// A session bus for the test alone (dbus-daemon), ended with the object.
struct PrivateBus {
    QProcess daemon;
    QString address;
    PrivateBus() {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (exe.isEmpty()) return;
        daemon.start(exe, {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000)) return;
        for (QDeadlineTimer until(10000); !until.hasExpired() && !daemon.canReadLine();)
            daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

}  // namespace

class TestWallscreenBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // The page over the whole screen, however it is asked for, and Esc back
    // to the designed window with its client size and the page in it.
    void fullScreenAndBack_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("--fullscreen") << "--fullscreen";
        QTest::newRow("Presentation=fullscreen") << "setting";
        QTest::newRow("F11") << "F11";
    }
    void fullScreenAndBack() {
        QFETCH(QString, how);
        database::Defaults d;
        d.mode = 1;
        Screen s(d, {"/page1"},
                 how == "setting" ? QMap<QString, QVariant>{{"Presentation", "fullscreen"}}
                                  : QMap<QString, QVariant>{});
        s.server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        QVERIFY(s.start(how == "--fullscreen" ? QStringList{"--fullscreen"} : QStringList{}));
        const auto main = xdisplay::waitForWindow(s.pid(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        if (how == "F11") {
            QVERIFY2(designedShows(s.pid(), kGreen, 30000), qPrintable(seen(s.pid(), "before F11", kGreen)));
            xdisplay::moveTo(xdisplay::windowsOf(s.pid()).value(0).geometry.topLeft() + kBrowser.center());
            xdisplay::key("F11");
        }
        // All of the screen but the overlay's corner.
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(), kGreen) >= 0.99, 30000);

        xdisplay::key("Escape");
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(), kGreen) < 0.5, 10000);
        std::optional<xdisplay::Window> back;
        for (const xdisplay::Window& w : xdisplay::windowsOf(s.pid()))
            if (w.geometry.size() == QSize(999, 767)) back = w;
        QVERIFY2(back, "the designed window with its client size");
        QVERIFY2(designedShows(s.pid(), kGreen, 10000), qPrintable(seen(s.pid(), "back", kGreen)));
        QCOMPARE(s.prog->process.state(), QProcess::Running);
    }

    // Over the full-screen page the countdown and page count come at a
    // switch and go again; the rotation keeps its times across a toggle.
    void overlayAtASwitchAndTheScheduleAcrossAToggle() {
        database::Defaults d;
        d.mode = 0;  // automatic: the run starts 10 s after start-up
        d.cycles = 10;
        d.switching = 2;
        Screen s(d, {"/page1", "/page2", "/page3"}, {{"Presentation", "fullscreen"}, {"Preload", 0}});
        for (const QByteArray path : {"/start", "/page1", "/page2", "/page3"})
            s.server.setReply(path, LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        QVERIFY(s.start());
        const QRect corner(1280 - 260, 1024 - 90, 250, 80);
        // Shown at the start, gone once it has faded.
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(), kGreen) >= 0.99, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(corner), kGreen) > 0.999, 15000);
        // The first switch brings it back.
        auto pageHits = [&] {
            return s.server.hits([](const QByteArray& p) { return p.startsWith("/page"); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(!pageHits().isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(corner), kGreen) < 0.95, 5000);
        // Back to the window and full screen again while the pages go on.
        xdisplay::key("F11");
        QTest::qWait(700);
        xdisplay::key("F11");
        QTRY_VERIFY_WITH_TIMEOUT(pageHits().size() >= 5, 30000);
        const auto hits = pageHits();
        for (int i = 2; i < 5; ++i) {
            const qint64 gap = hits[i].ms - hits[i - 1].ms;
            QVERIFY2(qAbs(gap - 3000) <= 500, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
        }
    }

    // The designed window's buttons, as a person sees them: their movies
    // play (the Start button's picture changes from read to read), their
    // words stand in them, and after the page has been over the whole screen
    // (where they rest) and gone again they play on.
    void buttonMoviesPlayInTheDesignedWindow() {
        database::Defaults d;
        d.mode = 1;
        d.cycles = 100;
        d.switching = 60;
        Screen s(d, {"/page1"}, {{"Presentation", "fullscreen"}});
        s.server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        QVERIFY(s.start());
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(QRect(0, 0, 1280, 900)), kGreen) > 0.99, 30000);
        xdisplay::key("F11");
        QVERIFY2(designedShows(s.pid(), kGreen, 10000), qPrintable(seen(s.pid(), "buttons", kGreen)));
        auto button = [&] {
            for (const xdisplay::Window& w : xdisplay::windowsOf(s.pid()))
                if (w.geometry.size() == QSize(999, 767))
                    return xdisplay::grab(
                        QRect(kStart - QPoint(25, 25) + w.geometry.topLeft(), QSize(50, 50)));
            return QImage();
        };
        auto plays = [&] {
            const QImage first = button();
            for (int i = 0; i < 20; ++i) {
                QTest::qWait(100);
                if (button() != first) return true;
            }
            return false;
        };
        // "Start" in light letters in the lower part of the button.
        const QImage shot = button();
        QVERIFY(!shot.isNull());
        int light = 0;
        for (int y = 36; y < 48; ++y)
            for (int x = 8; x < 42; ++x) light += qGray(shot.pixel(x, y)) > 200;
        QVERIFY2(light >= 20, qPrintable(QStringLiteral("%1 light pixels where the word is").arg(light)));
        QVERIFY2(plays(), "the Start button's movie stands still");
        xdisplay::key("F11");
        QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(QRect(0, 0, 1280, 900)), kGreen) > 0.99, 10000);
        xdisplay::key("F11");
        QVERIFY2(designedShows(s.pid(), kGreen, 10000), qPrintable(seen(s.pid(), "buttons back", kGreen)));
        QVERIFY2(plays(), "the Start button's movie stands still after the full screen");
    }

    // While the rotation runs the X server's screen saver does not come;
    // once it is stopped it does.
    void screenKeptOnWhileTheRotationRuns() {
        database::Defaults d;
        d.mode = 1;
        d.cycles = 100;
        d.switching = 60;
        Screen s(d, {"/page1"}, {});
        s.server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        s.server.setReply("/page1", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        QVERIFY(s.start());
        const auto main = xdisplay::waitForWindow(s.pid(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QVERIFY2(designedShows(s.pid(), kGreen, 30000), qPrintable(seen(s.pid(), "screen kept on", kGreen)));
        const auto saverOff = qScopeGuard([] { xdisplay::setScreenSaver(0); });
        xdisplay::click(*main, kStart);
        xdisplay::setScreenSaver(2);
        for (int i = 0; i < 10; ++i) {
            QTest::qWait(500);
            QVERIFY2(designedShare(s.pid(), kGreen) > 0.97, "the screen saver came while the rotation ran");
        }
        xdisplay::click(*main, kStop);
        QTRY_VERIFY_WITH_TIMEOUT(designedShare(s.pid(), kGreen) < 0.5, 8000);
    }

    // Where the session has a bus, the program asks the desktop's screen
    // saver to hold off while the rotation runs and lets it go at Stop.
    void screenSaverInhibitedOnTheSessionBus() {
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("no dbus-daemon (scripts/install-deps installs it)");
        QDBusConnection conn =
            QDBusConnection::connectToBus(bus.address, QStringLiteral("zentrova-test-bus"));
        const auto disconnect =
            qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("zentrova-test-bus")); });
        QVERIFY(conn.isConnected());
        FakeScreenSaver saver;
        QVERIFY(conn.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(conn.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        database::Defaults d;
        d.mode = 1;
        d.cycles = 100;
        d.switching = 60;
        Screen s(d, {"/page1"}, {});
        s.server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        s.server.setReply("/page1", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kGreen)});
        s.prog->process.setProcessEnvironment([&] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
            return env;
        }());
        // Screen::start() adds the XDG folders on top of what is set here.
        QVERIFY(s.start());
        const auto main = xdisplay::waitForWindow(s.pid(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTRY_VERIFY_WITH_TIMEOUT(!s.server.hits().isEmpty(), 30000);
        QTest::qWait(1000);
        QVERIFY2(saver.calls.isEmpty(), qPrintable(saver.calls.join("; ")));
        xdisplay::click(*main, kStart);
        QTRY_VERIFY_WITH_TIMEOUT(saver.calls.size() == 1, 10000);
        QVERIFY2(saver.calls.first().startsWith("Inhibit Zentrova"), qPrintable(saver.calls.join("; ")));
        xdisplay::click(*main, kStop);
        QTRY_COMPARE_WITH_TIMEOUT(saver.calls.size(), 2, 10000);
        QCOMPARE(saver.calls.last(), QStringLiteral("UnInhibit %1").arg(saver.next));
    }

    // KeepLogins=true keeps a page's cookie across a restart, in the user's
    // data folder; by default nothing is kept. Nothing is written beside the
    // program either way.
    void loginsAcrossARestart_data() {
        QTest::addColumn<bool>("keep");
        QTest::newRow("KeepLogins=true") << true;
        QTest::newRow("default") << false;
    }
    void loginsAcrossARestart() {
        QFETCH(bool, keep);
        database::Defaults d;
        d.mode = 1;
        Screen s(d, {"/page1"},
                 keep ? QMap<QString, QVariant>{{"KeepLogins", "true"}} : QMap<QString, QVariant>{});
        s.server.setReply(
            "/start", LoopServer::Reply{
                          200, "text/html",
                          LoopServer::colourPage(kGreen,
                                                 "fetch('/report?' + encodeURIComponent(document.cookie || "
                                                 "'none')); document.cookie = 'login=yes; max-age=86400';")});
        const QStringList before = s.programFiles();
        QVERIFY(s.start());
        QTRY_COMPARE_WITH_TIMEOUT(s.reports().size(), 1, 30000);
        // The engine writes its cookies to disk every 30 s: a restart (a
        // crash, a power cut) after that finds them.
        QTest::qWait(keep ? 32000 : 1500);
        QVERIFY(s.restart());
        QTRY_COMPARE_WITH_TIMEOUT(s.reports().size(), 2, 30000);
        QCOMPARE(s.reports().first(), QStringLiteral("none"));
        QCOMPARE(s.reports().last(), keep ? QStringLiteral("login=yes") : QStringLiteral("none"));
        QCOMPARE(QDir(s.home.path() + "/data/zentrova/profile").exists(), keep);
        QCOMPARE(s.programFiles(), before);
    }

    // A stop from outside (systemd's SIGTERM, Ctrl+C, the session's hang-up)
    // ends the program as the tray's Quit does, with status 0: a login made
    // 10 s before survives (the engine would write it only later), the
    // desktop's screen saver is let go, and the socket and the lock are
    // removed from the runtime folder.
    void stopFromOutside_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void stopFromOutside() {
        QFETCH(int, sig);
        PrivateBus bus;
        if (bus.address.isEmpty()) QSKIP("no dbus-daemon (scripts/install-deps installs it)");
        QDBusConnection conn =
            QDBusConnection::connectToBus(bus.address, QStringLiteral("zentrova-stop-bus"));
        const auto disconnect =
            qScopeGuard([] { QDBusConnection::disconnectFromBus(QStringLiteral("zentrova-stop-bus")); });
        FakeScreenSaver saver;
        QVERIFY(conn.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(conn.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        database::Defaults d;
        d.mode = 0;  // automatic: the rotation runs 10 s after start-up
        d.cycles = 100;
        d.switching = 60;
        Screen s(d, {"/page1"}, {{"KeepLogins", "true"}});
        LoopServer::Reply start{200, "text/html", LoopServer::colourPage(kGreen)};
        start.headers = "Set-Cookie: login=yes; Max-Age=86400; Path=/\r\n";
        s.server.setReply("/start", start);
        QTemporaryDir runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        s.prog->process.setProcessEnvironment(env);
        // As a service manager or a terminal starts it: none of the three
        // ignored (a background job of the test's shell would ignore SIGINT).
        s.prog->process.setChildProcessModifier([] {
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGHUP, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
        });
        auto starts = [&] { return s.server.hits([](const QByteArray& p) { return p == "/start"; }); };
        auto runtimeFiles = [&] {
            return QDir(runtime.path()).entryList({QStringLiteral("zentrova-*")}, QDir::Files | QDir::System);
        };

        QVERIFY(s.start());
        QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 1, 30000);
        QVERIFY2(!starts().first().head.contains("Cookie:"), starts().first().head.constData());
        const qint64 cookieSet = s.server.now();
        QTRY_VERIFY_WITH_TIMEOUT(!saver.calls.isEmpty(), 30000);
        QVERIFY2(saver.calls.first().startsWith("Inhibit Zentrova"), qPrintable(saver.calls.join("; ")));
        QTRY_COMPARE_WITH_TIMEOUT(runtimeFiles().size(), 2, 10000);
        QTest::qWait(int(qMax<qint64>(0, 10000 - (s.server.now() - cookieSet))));

        QCOMPARE(::kill(static_cast<pid_t>(s.pid()), sig), 0);
        // The event loop turns meanwhile: the program's call to the screen
        // saver is answered.
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->process.state(), QProcess::NotRunning, 30000);
        QCOMPARE(s.prog->process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.prog->process.exitCode(), 0);
        QCOMPARE(saver.calls.size(), 2);
        QCOMPARE(saver.calls.last(), QStringLiteral("UnInhibit %1").arg(saver.next));
        QVERIFY2(runtimeFiles().isEmpty(), qPrintable(runtimeFiles().join(", ")));

        // The login is there at the next start.
        QVERIFY(s.start());
        QTRY_COMPARE_WITH_TIMEOUT(starts().size(), 2, 30000);
        QVERIFY2(starts().last().head.contains("\r\nCookie: login=yes"), starts().last().head.constData());
    }

    // Zoom applies to every page; Ctrl+Plus over a page zooms its host and
    // is remembered across a restart, in the user's configuration folder.
    void zoom() {
        database::Defaults d;
        d.mode = 1;
        Screen s(d, {"/page1"}, {{"Zoom", "2"}});
        s.server.setReply(
            "/start", LoopServer::Reply{
                          200, "text/html",
                          LoopServer::colourPage(kGreen,
                                                 "fetch('/report?' + innerWidth); addEventListener('resize',"
                                                 " () => fetch('/report?' + innerWidth));")});
        QVERIFY(s.start());
        // The browser is 747 pixels wide: 373 CSS pixels at zoom 2. (A page
        // that loads before the window is first shown is told its size once
        // it is.)
        QTRY_VERIFY2_WITH_TIMEOUT(!s.reports().isEmpty() && qAbs(s.reports().last().toInt() - 373) <= 2,
                                  qPrintable(s.reports().join(' ')), 30000);

        const auto main = xdisplay::waitForWindow(s.pid(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        xdisplay::click(*main, kBrowser.center());  // the page takes the keyboard
        xdisplay::key("ctrl+plus");
        // 2 -> 2.5
        QTRY_VERIFY2_WITH_TIMEOUT(qAbs(s.reports().last().toInt() - 298) <= 2,
                                  qPrintable(s.reports().join(' ')), 10000);
        QVERIFY(QFile::exists(s.home.path() + "/config/zentrova/zoom.ini"));
        const int seen = s.reports().size();
        QVERIFY(s.restart());
        // The page may load before the window is shown, and then first
        // reports the hidden window's width; the zoom is the kept 2.5 from
        // the start, never the setting's 2 at the full width.
        QTRY_VERIFY2_WITH_TIMEOUT(s.reports().size() > seen && qAbs(s.reports().last().toInt() - 298) <= 2,
                                  qPrintable(s.reports().join(' ')), 30000);
        for (const QString& r : s.reports().mid(seen))
            QVERIFY2(qAbs(r.toInt() - 373) > 2, qPrintable(s.reports().join(' ')));
    }
};

QTEST_MAIN(TestWallscreenBrowser)
#include "test_wallscreen_browser.moc"
