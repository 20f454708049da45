// zentrovactl against the real program on a display without a window
// manager: the control commands move, hold and report the real rotation
// (the loopback server sees which page is asked for), a second start of the
// program leaves the first alone, and a change made with zentrovactl while
// the program runs is taken up at a switch. zentrovactl screenshot's
// pictures are read back and held against what the display shows.
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSysInfo>
#include <QtTest>
#include <csignal>

#include "store/controlsocket.h"
#include "store/password.h"
#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kStart = centre(7920, 1020, 750, 750);

struct Screen {
    LoopServer server;
    std::unique_ptr<ProgramRun> prog;
    Screen(int switching, const QStringList& paths) {
        database::Defaults d;
        d.mode = 1;
        d.cycles = 10;
        d.switching = switching;
        d.pages.clear();
        for (const QString& p : paths) d.pages << server.url(p);
        int shade = 40;
        for (const QByteArray path : {"/start", "/page1", "/page2", "/page3", "/page4"}) {
            server.setReply(path, LoopServer::Reply{200, "text/html",
                                                    LoopServer::colourPage(qRgb(shade, 200 - shade, 90))});
            shade += 30;
        }
        prog = std::make_unique<ProgramRun>(d, server.url("/start"));
    }
    int hitsOf(const QByteArray& path) const {
        return int(server.hits([&](const QByteArray& p) { return p == path; }).size());
    }
};

QByteArray firstLineOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readLine().trimmed() : QByteArray();
}

// The start page's colour (Screen above).
const QRgb kStartColour = qRgb(40, 160, 90);
// The designed window's browser area, in the window.
const QRect kBrowserArea(234, 145, 744, 536);

// What `zentrovactl screenshot ARGS` wrote to standard output, byte for
// byte, and said on standard error.
struct Shot {
    int status = -1;
    QByteArray out;
    QString err;
};
Shot screenshot(const ProgramRun& prog, const QStringList& args = {}) {
    QProcess p;
    p.start(prog.ctl(), QStringList{QStringLiteral("screenshot")} + args);
    if (!p.waitForStarted(10000)) return {};
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            QString::fromUtf8(p.readAllStandardError())};
}

// A whole PNG, from its signature to its end chunk, untouched on the way
// (a line end changed or a byte cut would break one or the other).
bool wholePng(const QByteArray& bytes) {
    return bytes.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)) &&
           bytes.endsWith(QByteArray("IEND\xae\x42\x60\x82", 8));
}

using xdisplay::share;

using xdisplay::OwnDisplay;

}  // namespace

class TestControlBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    void commandsMoveTheRotation() {
        Screen s(30, {"/page1", "/page2", "/page3"});
        QVERIFY(s.prog->start());
        const auto main = xdisplay::waitForWindow(s.prog->process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("stopped"),
                                  10000);
        // The start-up countdown over (it shares the countdown with the run):
        // at 00:00:00 it ends on its next tick.
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("seconds").toInt(), 0, 20000);
        QTest::qWait(1500);

        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("running"),
                                  10000);
        QJsonObject st = s.prog->status();
        QCOMPARE(st.value("mode").toString(), QStringLiteral("manual"));
        QCOMPARE(st.value("passesLeft").toInt(), 10);
        QCOMPARE(st.value("id").toInt(), 1);

        // next: the second page, now, and the countdown from the top.
        QCOMPARE(s.prog->runCtl({"next"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") > 0, 10000);
        st = s.prog->status();
        QCOMPARE(st.value("id").toInt(), 2);
        QVERIFY2(st.value("seconds").toInt() >= 28, qPrintable(QJsonDocument(st).toJson()));

        // pause holds the countdown, resume lets it go on.
        QCOMPARE(s.prog->runCtl({"pause"}).status, 0);
        const int held = s.prog->status().value("seconds").toInt();
        QCOMPARE(s.prog->status().value("state").toString(), QStringLiteral("paused"));
        QTest::qWait(2500);
        QCOMPARE(s.prog->status().value("seconds").toInt(), held);
        const CtlAnswer twice = s.prog->runCtl({"pause"});
        QCOMPARE(twice.status, 1);
        QVERIFY2(twice.err.contains("paused already"), qPrintable(twice.err));
        QCOMPARE(s.prog->runCtl({"resume"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.prog->status().value("seconds").toInt() <= held - 2, 6000);

        // show: that page, and the rotation stops as after a click in the list.
        QCOMPARE(s.prog->runCtl({"show", "3"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page3") > 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("stopped"),
                                  5000);
        const CtlAnswer missing = s.prog->runCtl({"show", "99"});
        QCOMPARE(missing.status, 1);
        QVERIFY2(missing.err.contains("no page 99"), qPrintable(missing.err));

        // previous, then reload: the page is asked for again.
        QCOMPARE(s.prog->runCtl({"previous"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") >= 2, 10000);
        const int asked = s.hitsOf("/page2");
        QCOMPARE(s.prog->runCtl({"reload"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") > asked, 10000);
        const CtlAnswer text = s.prog->runCtl({"status"});
        QVERIFY2(text.out.startsWith("page: 2 " + s.server.url("/page2")), qPrintable(text.out));

        // A second start brings the first to the front and ends at once.
        QProcess second;
        second.start(s.prog->program(), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(s.prog->process.state(), QProcess::Running);
        QCOMPARE(s.prog->status().value("id").toInt(), 2);

        // Once the program has ended, nobody answers.
        s.prog->process.kill();
        s.prog->process.waitForFinished(10000);
        const CtlAnswer gone = s.prog->runCtl({"status"});
        QCOMPARE(gone.status, 3);
    }

    // Two starts at the same moment (an autostart entry and a user service,
    // say): neither has its socket listening yet when the other looks, and
    // still only one of them goes on; the other ends with 0 once the first
    // answers.
    void twoStartsAtOnce() {
        Screen s(30, {"/page1", "/page2"});
        QProcess first, second;
        for (QProcess* p : {&first, &second}) {
            p->setProgram(s.prog->program());
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
        first.start();
        second.start();
        QVERIFY(first.waitForStarted(10000) && second.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(
            first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning, 40000);
        QProcess& ended = first.state() == QProcess::NotRunning ? first : second;
        QProcess& running = &ended == &first ? second : first;
        QCOMPARE(ended.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ended.exitCode(), 0);
        // The one left runs alone: one start page asked for, and it answers.
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTest::qWait(3000);
        QCOMPARE(running.state(), QProcess::Running);
        QCOMPARE(s.hitsOf("/start"), 1);
        QCOMPARE(s.prog->runCtl({"status"}).status, 0);
        for (qint64 pid : procinfo::descendantsOf(running.processId()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        running.kill();
        running.waitForFinished(10000);
    }

    // A lock file beside the socket whose holder is not a live Zentrova of
    // this user (left by a crash or a power cut, emptied, or naming a pid
    // another program has now) does not keep the program from starting: it
    // starts as if there were none and holds the lock itself.
    void staleLockIsTakenOver_data() {
        QTest::addColumn<QByteArray>("content");
        const QByteArray host = QSysInfo::machineHostName().toLocal8Bit();
        QProcess ended;
        ended.start(QStringLiteral("true"), QStringList{});
        ended.waitForStarted(10000);
        const QByteArray dead = QByteArray::number(ended.processId());
        ended.waitForFinished(10000);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02\x7f not a lock\n\n\n");
        QTest::newRow("a dead pid") << dead + "\nzentrova\n" + host + "\n";
        // The pid of the test's own `sleep` below.
        QTest::newRow("another program's pid") << QByteArray("sleep\nzentrova\n") + host + "\n";
    }
    void staleLockIsTakenOver() {
        QFETCH(QByteArray, content);
        OwnRuntime runtime;
        Screen s(30, {"/page1"});
        QProcess other;
        if (content.startsWith("sleep")) {
            other.start(QStringLiteral("sleep"), {QStringLiteral("120")});
            QVERIFY(other.waitForStarted(10000));
            content.replace("sleep", QByteArray::number(other.processId()));
        }
        const auto endOther = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(5000);
        });
        const QString lock = controlsocket::lockPath(s.prog->folder());
        QVERIFY(lock.startsWith(runtime.dir.path() + "/"));
        {
            QFile f(lock);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), content.size());
        }
        QVERIFY(s.prog->start());
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->runCtl({"status"}).status, 0, 10000);
        QCOMPARE(firstLineOf(lock), QByteArray::number(s.prog->process.processId()));
        QCOMPARE(s.prog->process.state(), QProcess::Running);
    }

    // A first program that is stopped (kill -STOP) takes the request to
    // come to the front and never answers: the second start ends with
    // status 1 and says which program holds the folder, and the first goes
    // on when continued.
    void firstThatNeverAnswers() {
        OwnRuntime runtime;
        Screen s(30, {"/page1"});
        QVERIFY(s.prog->start());
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->runCtl({"status"}).status, 0, 10000);
        const qint64 first = s.prog->process.processId();
        QCOMPARE(::kill(static_cast<pid_t>(first), SIGSTOP), 0);
        const auto resume = qScopeGuard([first] { ::kill(static_cast<pid_t>(first), SIGCONT); });

        QProcess second;
        second.setProcessChannelMode(QProcess::SeparateChannels);
        second.start(s.prog->program(), QStringList{});
        QVERIFY(second.waitForFinished(90000));
        const QString err = QString::fromLocal8Bit(second.readAllStandardError());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 1,
                 qPrintable(QStringLiteral("status %1: %2").arg(second.exitCode()).arg(err)));
        QVERIFY2(err.contains(
                     QStringLiteral("another Zentrova (pid %1) holds this program folder and does not answer")
                         .arg(first)),
                 qPrintable(err));

        ::kill(static_cast<pid_t>(first), SIGCONT);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->runCtl({"status"}).status, 0, 10000);
        QCOMPARE(s.prog->process.state(), QProcess::Running);
        QCOMPARE(s.hitsOf("/start"), 1);
    }

    // zentrovactl screenshot: a PNG of what the display shows of the
    // program, to a file and to standard output alike; the designed window
    // as it is, the full-screen page over the whole screen, and a screen
    // wider than 1920 pixels scaled down to 1920 keeping its shape.
    void screenshotShowsTheScreen_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("ownScreen");  // empty: the suite's display
        QTest::addColumn<QSize>("expected");     // empty: the window's size, as the suite's display has it
        QTest::newRow("designed window") << QStringList() << QString() << QSize();
        QTest::newRow("full screen") << QStringList{"--fullscreen"} << QString() << QSize();
        QTest::newRow("full screen of 2560 x 1440")
            << QStringList{"--fullscreen"} << QStringLiteral("2560x1440x24") << QSize(1920, 1080);
    }
    void screenshotShowsTheScreen() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, ownScreen);
        QFETCH(QSize, expected);
        const bool full = arguments.contains("--fullscreen");
        std::unique_ptr<OwnDisplay> own;
        Screen s(30, {"/page1"});
        if (!ownScreen.isEmpty()) {
            own = std::make_unique<OwnDisplay>(ownScreen);
            QVERIFY2(!own->name.isEmpty(), "Xvfb did not start");
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("DISPLAY", own->name);
            s.prog->process.setProcessEnvironment(env);
        }
        s.prog->process.setArguments(arguments);
        QVERIFY(s.prog->start());
        QRect area;     // where the page is in the picture
        QPoint origin;  // where the picture is on the suite's display
        if (own) {
            QTRY_COMPARE_WITH_TIMEOUT(s.prog->runCtl({"status"}).status, 0, 30000);
            area = QRect(QPoint(0, 0), expected);
        } else {
            const auto main = xdisplay::waitForWindow(s.prog->process.processId(),
                                                      full ? QString() : QStringLiteral("Zentrova"));
            QVERIFY(main);
            xdisplay::moveTo(QPoint(0, 0));
            const QRect screen(QPoint(0, 0), xdisplay::grab().size());
            expected = full ? screen.size() : main->geometry.size();
            area = full ? screen : kBrowserArea;
            origin = full ? QPoint(0, 0) : main->geometry.topLeft();
            // On the display itself, read from outside, first; the window
            // looked up afresh at each look, in case it moved after it came.
            const qint64 pid = s.prog->process.processId();
            auto shown = [&] {
                for (const xdisplay::Window& w : xdisplay::windowsOf(pid))
                    if (w.geometry.size() == main->geometry.size())
                        origin = full ? QPoint(0, 0) : w.geometry.topLeft();
                return share(xdisplay::grab(area.translated(origin)), QRect(QPoint(0, 0), area.size()),
                             kStartColour);
            };
            QDeadlineTimer until(30000);
            double seen = 0;
            while ((seen = shown()) <= 0.9 && !until.hasExpired()) QTest::qWait(100);
            QVERIFY2(seen > 0.9,
                     qPrintable(QStringLiteral("start colour %1 of the area at %2,%3; windows: %4")
                                    .arg(seen)
                                    .arg(origin.x())
                                    .arg(origin.y())
                                    .arg(xdisplay::describeWindows(pid))));
        }
        // The countdown and the page count in a corner of the full-screen page.
        if (full) area = area.marginsRemoved(QMargins(0, 0, 0, area.height() / 5));

        QTemporaryDir dir;
        const QString file = dir.filePath("screen.png");
        // The page may still be coming on a display of the test's own.
        Shot toFile;
        QImage fromFile;
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            toFile = screenshot(*s.prog, {"-o", file});
            fromFile = QImage(file, "PNG");
            if ((toFile.status == 0 && share(fromFile, area, kStartColour) > 0.95) ||
                waited.elapsed() > 30000)
                break;
            QTest::qWait(250);
        }
        QVERIFY2(toFile.status == 0, qPrintable(toFile.err));
        QVERIFY2(share(fromFile, area, kStartColour) > 0.95,
                 qPrintable(QString::number(share(fromFile, area, kStartColour))));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(wholePng(written.readAll()));
        QCOMPARE(fromFile.size(), expected);

        const Shot toOut = screenshot(*s.prog);
        QVERIFY2(toOut.status == 0, qPrintable(toOut.err));
        QVERIFY(wholePng(toOut.out));
        const QImage fromOut = QImage::fromData(toOut.out, "PNG");
        QCOMPARE(fromOut.size(), expected);
        QVERIFY2(share(fromOut, area, kStartColour) > 0.95,
                 qPrintable(QString::number(share(fromOut, area, kStartColour))));

        // Another window over part of it is in the picture as the display
        // shows it, not the program's own drawing under it.
        if (!own) {
            const QRect cover(area.topLeft() + QPoint(40, 40), QSize(200, 150));
            const QRgb magenta = qRgb(230, 20, 200);
            QWidget over(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            over.setAutoFillBackground(true);
            over.setPalette(QPalette(QColor(magenta)));
            over.setGeometry(cover.translated(origin));
            over.show();
            QTRY_VERIFY_WITH_TIMEOUT(share(xdisplay::grab(cover.translated(origin)),
                                           QRect(QPoint(0, 0), cover.size()), magenta) > 0.99,
                                     10000);
            const Shot covered = screenshot(*s.prog);
            QVERIFY2(covered.status == 0, qPrintable(covered.err));
            const QImage picture = QImage::fromData(covered.out, "PNG");
            QVERIFY2(share(picture, cover, magenta) > 0.99,
                     qPrintable(QString::number(share(picture, cover, magenta))));
            QVERIFY2(share(picture, area.marginsRemoved(QMargins(300, 0, 0, 0)), kStartColour) > 0.95,
                     qPrintable(QString::number(share(picture, area, kStartColour))));
        }
        QCOMPARE(s.prog->process.state(), QProcess::Running);
    }

    // Clients that ask for pictures back to back, several on one connection
    // before reading, over the full-screen page of a rotation: each answer
    // is a whole PNG after its line, in the order asked; pictures come a
    // few a second at most however many are asked, and the rotation goes
    // on switching meanwhile.
    void screenshotsBackToBack() {
        Screen s(2, {"/page1", "/page2", "/page3"});
        database::Defaults d;
        d.mode = 0;  // automatic: the run starts by itself over the full-screen page
        d.cycles = 100;
        d.switching = 2;
        d.pages = {s.server.url("/page1"), s.server.url("/page2"), s.server.url("/page3")};
        s.prog = std::make_unique<ProgramRun>(d, s.server.url("/start"));
        s.prog->process.setArguments({"--fullscreen"});
        QVERIFY(s.prog->start());
        const auto isListPage = [](const QByteArray& p) { return p.startsWith("/page"); };
        // Past the automatic start, switching every 3 s (2 s and the second
        // at 00:00:00).
        QTRY_VERIFY_WITH_TIMEOUT(s.server.hits(isListPage).size() >= 3, 60000);

        struct Client {
            QLocalSocket socket;
            QByteArray buffer;
            int pictures = 0;
            QString trouble;
            // Takes the whole answers in the buffer: a line, then its PNG.
            void take() {
                buffer += socket.readAll();
                for (;;) {
                    const qsizetype end = buffer.indexOf('\n');
                    if (end < 0) return;
                    const QJsonObject head = QJsonDocument::fromJson(buffer.left(end)).object();
                    const qint64 size = head.value("png").toInteger(-1);
                    if (!head.value("ok").toBool() || size <= 0) {
                        trouble = QString::fromUtf8(buffer.left(end));
                        buffer.clear();
                        return;
                    }
                    if (buffer.size() < end + 1 + size) return;
                    const QByteArray png = buffer.mid(end + 1, size);
                    buffer.remove(0, end + 1 + size);
                    if (!wholePng(png) || QImage::fromData(png, "PNG").width() != head.value("width").toInt())
                        trouble = QStringLiteral("picture %1 is not a whole PNG").arg(pictures);
                    ++pictures;
                    socket.write("screenshot\n");
                }
            }
        };
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 4; ++i) {
            auto c = std::make_unique<Client>();
            Client* raw = c.get();
            QObject::connect(&c->socket, &QLocalSocket::readyRead, [raw] { raw->take(); });
            c->socket.connectToServer(controlsocket::path(s.prog->folder()));
            QVERIFY(c->socket.waitForConnected(5000));
            c->socket.write("screenshot\nscreenshot\nscreenshot\n");
            clients.push_back(std::move(c));
        }
        const qint64 from = s.server.now();
        QElapsedTimer flood;
        flood.start();
        QTest::qWait(12000);
        const qint64 took = flood.elapsed();
        const qint64 to = s.server.now();
        int pictures = 0;
        for (const auto& c : clients) {
            QVERIFY2(c->trouble.isEmpty(), qPrintable(c->trouble));
            QVERIFY(c->pictures > 0);
            pictures += c->pictures;
        }
        // The switches during it, each from the one before, on time.
        const QList<LoopServer::Hit> hits = s.server.hits(isListPage);
        QList<qint64> gaps;
        QStringList shown;
        for (qsizetype i = 1; i < hits.size(); ++i)
            if (hits[i].ms >= from && hits[i].ms <= to) {
                gaps << hits[i].ms - hits[i - 1].ms;
                shown << QString::number(gaps.last());
            }
        qInfo("%d pictures in %lld ms; the switches %s ms apart", pictures, took,
              qPrintable(shown.join(' ')));
        // One picture each 250 ms at most, for all clients together.
        QVERIFY2(pictures <= took / 250 + 4, qPrintable(QString::number(pictures)));
        QVERIFY(gaps.size() >= 3);
        for (qint64 gap : gaps) QVERIFY2(gap >= 2700 && gap <= 3300, qPrintable(QString::number(gap)));
        QCOMPARE(s.prog->runCtl({"status"}).status, 0);
        QCOMPARE(s.prog->process.state(), QProcess::Running);
    }

    // No picture, with the reason, and the file given left alone: nothing
    // runs (the status of every control command then), the program is in
    // the box at its start (the page file cannot be opened) before its main
    // window is up, its window is minimised (automatic mode without a tray),
    // or the command is mistyped.
    void screenshotRefused_data() {
        QTest::addColumn<QString>("program");  // none, box, minimised
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("said");
        QTest::newRow("nothing runs") << "none" << QStringList{"-o", "FILE"} << 3 << "no Zentrova is running";
        QTest::newRow("start-up box")
            << "box" << QStringList{"-o", "FILE"} << 1 << "is starting: its main window is not up yet";
        QTest::newRow("start-up box, standard output") << "box" << QStringList() << 1 << "is starting";
        QTest::newRow("minimised") << "minimised" << QStringList{"-o", "FILE"} << 1
                                   << "in the tray or minimised";
        QTest::newRow("-o without a file")
            << "none" << QStringList{"-o"} << 2 << "usage: zentrovactl screenshot";
        QTest::newRow("a second file")
            << "none" << QStringList{"-o", "FILE", "more"} << 2 << "usage: zentrovactl screenshot";
    }
    void screenshotRefused() {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, said);
        Screen s(30, {"/page1"});
        if (program == "box") {
            QFile file(s.prog->folder() + "/pic/fre.dll");
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, 'x'));
        }
        if (program != "none") {
            if (program == "minimised") {
                database::Defaults d;
                d.mode = 0;
                d.pages = {s.server.url("/page1")};
                s.prog = std::make_unique<ProgramRun>(d, s.server.url("/start"));
            }
            QVERIFY(s.prog->start());
            if (program == "box") {
                QVERIFY(xdisplay::waitForWindow(s.prog->process.processId(), QStringLiteral("Error！")));
            } else {
                QTRY_COMPARE_WITH_TIMEOUT(s.prog->runCtl({"status"}).status, 0, 30000);
                QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
            }
        }
        QTemporaryDir dir;
        const QString file = dir.filePath("screen.png");
        arguments.replaceInStrings("FILE", file);
        const Shot shot = screenshot(*s.prog, arguments);
        QCOMPARE(shot.status, status);
        QVERIFY2(shot.err.contains(said), qPrintable(shot.err));
        QVERIFY(shot.out.isEmpty());
        QVERIFY(!QFile::exists(file));
        if (program != "none") QCOMPARE(s.prog->process.state(), QProcess::Running);
    }

    // A page added and the switching time changed with zentrovactl while the
    // rotation runs: the rotation takes both up at a switch.
    void changesWhileItRuns() {
        Screen s(3, {"/page1", "/page2"});
        QVERIFY(s.prog->start());
        const auto main = xdisplay::waitForWindow(s.prog->process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("seconds").toInt(), 0, 20000);
        QTest::qWait(1500);
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("running"),
                                  10000);
        const CtlAnswer added = s.prog->runCtl({"add", s.server.url("/page4")});
        QVERIFY2(added.status == 0, qPrintable(added.err));
        QCOMPARE(s.prog->runCtl({"settings", "--seconds", "4"}).status, 0);
        QCOMPARE(s.prog->status().value("pages").toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page4") > 0, 20000);
        // The list the grid shows, with the page added.
        QCOMPARE(s.prog->status().value("pages").toInt(), 3);
        // The new switching time: a countdown from 4 after a switch.
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("seconds").toInt(), 4, 10000);
        QCOMPARE(s.prog->process.state(), QProcess::Running);
    }

    // An older build made the page file readable by every local user (0644),
    // and its password may be the public default: the program's start makes
    // it its owner's only and says so.
    void startMakesAnOldFileTheOwnersOnly() {
        Screen s(30, {"/page1"});
        const QByteArray file = QFile::encodeName(s.prog->folder() + "/pic/fre.dll");
        QCOMPARE(::chmod(file.constData(), 0644), 0);
        QVERIFY(s.prog->start(QProcess::SeparateChannels));
        QVERIFY(xdisplay::waitForWindow(s.prog->process.processId(), QStringLiteral("Zentrova")));
        struct stat st{};
        QCOMPARE(::stat(file.constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QString log;
        QTRY_VERIFY_WITH_TIMEOUT(
            (log += QString::fromUtf8(s.prog->process.readAllStandardError())).contains("other users"),
            10000);
        QCOMPARE(log.count("could be read by other users (mode 0644)"), 1);
    }

    // The list emptied by the sqlcipher shell while the rotation runs: the
    // pages held go on with the countdown, one warning is logged, and status
    // says so.
    void listEmptiedUnderTheProgram() {
        const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlcipher"));
        QVERIFY2(!shell.isEmpty(), "the sqlcipher shell is needed");
        Screen s(2, {"/page1", "/page2"});
        QVERIFY(s.prog->start(QProcess::SeparateChannels));
        QString log;
        auto logSoFar = [&] { return log += QString::fromUtf8(s.prog->process.readAllStandardError()); };
        const auto main = xdisplay::waitForWindow(s.prog->process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("seconds").toInt(), 0, 20000);
        QTest::qWait(1500);
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") > 0, 20000);

        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(shell, {s.prog->folder() + "/pic/fre.dll"});
        QVERIFY(p.waitForStarted(5000));
        QString key = dbpassword::get();
        key.replace('\'', QStringLiteral("''"));
        // The file's format on every release (SQLCipher 3.4 ignores the pragma).
        p.write(("PRAGMA key = '" + key +
                 "';\nPRAGMA cipher_compatibility = 3;\nDELETE FROM biao1;\nSELECT count(*) FROM biao1;\n")
                    .toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(QString::fromUtf8(p.readAll()).trimmed().endsWith('0'), "the shell did not empty the list");

        // Both pages go on being asked for, switch after switch.
        const int one = s.hitsOf("/page1"), two = s.hitsOf("/page2");
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page1") >= one + 2 && s.hitsOf("/page2") >= two + 2, 30000);
        const QJsonObject st = s.prog->status();
        QCOMPARE(st.value("state").toString(), QStringLiteral("running"));
        QVERIFY2(st.value("id").toInt() == 1 || st.value("id").toInt() == 2,
                 qPrintable(QJsonDocument(st).toJson()));
        QCOMPARE(st.value("pages").toInt(), 2);
        const QJsonArray troubles = st.value("troubles").toArray();
        QCOMPARE(troubles.size(), 1);
        QVERIFY2(troubles.first().toString().contains("holds no page"),
                 qPrintable(QJsonDocument(st).toJson()));
        const CtlAnswer text = s.prog->runCtl({"status"});
        QVERIFY2(text.out.contains("warning: table biao1"), qPrintable(text.out));
        // The countdown runs.
        const QString shown = s.prog->status().value("countdown").toString();
        QTRY_VERIFY_WITH_TIMEOUT(s.prog->status().value("countdown").toString() != shown, 5000);
        QCOMPARE(logSoFar().count(QStringLiteral("holds no page")), 1);
    }
    // zentrovactl override over a running rotation, in the designed window
    // and over the whole screen: the override's page within 2 s with the
    // mark in its corner, the countdown held, a second one in the first's
    // place, a refused address that changes nothing, --clear back to the
    // page and the seconds it had, and --for ending by itself.
    void overrideOverTheRotation_data() {
        QTest::addColumn<bool>("full");
        QTest::newRow("designed window") << false;
        QTest::newRow("full screen") << true;
    }
    void overrideOverTheRotation() {
        QFETCH(bool, full);
        Screen s(30, {"/page1", "/page2"});
        const QRgb red = qRgb(220, 30, 30), blue = qRgb(30, 30, 220), mark = qRgb(176, 0, 32);
        const QRgb page2 = qRgb(100, 100, 90);
        // The longest address a request line holds: "override ", the
        // address and the line end in 256 bytes.
        const QString prefix = s.server.url("/red?");
        const QByteArray redPath = "/red?" + QByteArray(246 - prefix.toUtf8().size(), 'a');
        const QString redUrl = s.server.url(QString::fromLatin1(redPath));
        QCOMPARE(redUrl.toUtf8().size(), 246);
        s.server.setReply(redPath, LoopServer::Reply{200, "text/html", LoopServer::colourPage(red)});
        s.server.setReply("/blue", LoopServer::Reply{200, "text/html", LoopServer::colourPage(blue)});
        database::Defaults d;
        d.mode = full ? 0 : 1;  // full screen: the run starts by itself
        d.cycles = 10;
        d.switching = 30;
        d.pages = {s.server.url("/page1"), s.server.url("/page2")};
        s.prog = std::make_unique<ProgramRun>(d, s.server.url("/start"));
        if (full) s.prog->process.setArguments({"--fullscreen"});
        QVERIFY(s.prog->start());
        const auto win = xdisplay::waitForWindow(s.prog->process.processId(),
                                                 full ? QString() : QStringLiteral("Zentrova"));
        QVERIFY(win);
        // The second page of the list, its 30 s running.
        const QRgb onPage = page2;
        if (full) {
            // Past the first, shorter countdown.
            QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("id").toInt(), 2, 40000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
            QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("seconds").toInt(), 0, 20000);
            QTest::qWait(1500);
            xdisplay::click(*win, kStart);
            QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("running"),
                                      10000);
            QCOMPARE(s.prog->runCtl({"next"}).status, 0);
        }
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("running"),
                                  10000);
        QCOMPARE(s.prog->status().value("id").toInt(), 2);
        const QRect screen(QPoint(0, 0), xdisplay::grab().size());
        // The page's area on the display, less the full-screen overlay's
        // corner; the mark's background at the area's top left.
        const QRect area = full ? screen.marginsRemoved(QMargins(0, 0, 0, screen.height() / 5))
                                : kBrowserArea.translated(win->geometry.topLeft());
        const QRect markArea(area.topLeft() + QPoint(13, 13), QSize(8, 18));
        auto shows = [&](const QRect& r, QRgb c) {
            return share(xdisplay::grab(r), QRect(QPoint(0, 0), r.size()), c);
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(area, onPage) > 0.9, 20000);
        const QJsonObject before = s.prog->status();

        // On within 2 s of the command, with its mark.
        QElapsedTimer took;
        took.start();
        CtlAnswer a = s.prog->runCtl({"override", redUrl});
        QVERIFY2(a.status == 0, qPrintable(a.err));
        QTRY_VERIFY_WITH_TIMEOUT(shows(area, red) > 0.9, 2000);
        QVERIFY2(took.elapsed() < 2000, qPrintable(QString::number(took.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(shows(markArea, mark) > 0.9, 2000);
        QJsonObject st = s.prog->status();
        QCOMPARE(st.value("state").toString(), QStringLiteral("override"));
        QCOMPARE(st.value("override").toObject().value("url").toString(), redUrl);
        QVERIFY(st.value("override").toObject().value("until").isNull());
        const int held = st.value("seconds").toInt();
        QVERIFY2(held >= before.value("seconds").toInt() - 3, qPrintable(QJsonDocument(st).toJson()));
        QVERIFY(s.prog->runCtl({"status"}).out.contains("override: " + redUrl + " (until cleared)"));
        QTest::qWait(2500);
        st = s.prog->status();
        QCOMPARE(st.value("seconds").toInt(), held);
        QCOMPARE(st.value("id").toInt(), before.value("id").toInt());
        // The rotation's requests cannot move it.
        a = s.prog->runCtl({"next"});
        QCOMPARE(a.status, 1);
        QVERIFY2(a.err.contains("override --clear"), qPrintable(a.err));

        // A second one takes the first's place.
        a = s.prog->runCtl({"override", s.server.url("/blue")});
        QVERIFY2(a.status == 0, qPrintable(a.err));
        QTRY_VERIFY_WITH_TIMEOUT(shows(area, blue) > 0.9, 2000);
        QCOMPARE(s.prog->status().value("override").toObject().value("url").toString(),
                 s.server.url("/blue"));

        // Refused by the address rule: nothing changes.
        a = s.prog->runCtl({"override", "javascript:document.body.style.background='red'"});
        QCOMPARE(a.status, 1);
        QVERIFY2(a.err.contains("javascript", Qt::CaseInsensitive), qPrintable(a.err));
        QTest::qWait(500);
        QVERIFY(shows(area, blue) > 0.9);
        QCOMPARE(s.prog->status().value("override").toObject().value("url").toString(),
                 s.server.url("/blue"));

        // Cleared: the page that was on, with the seconds it had, counting
        // again; the mark gone.
        const int asked = s.hitsOf("/page2");
        a = s.prog->runCtl({"override", "--clear"});
        QVERIFY2(a.status == 0, qPrintable(a.err));
        st = s.prog->status();
        QCOMPARE(st.value("state").toString(), QStringLiteral("running"));
        QCOMPARE(st.value("id").toInt(), before.value("id").toInt());
        QVERIFY2(st.value("seconds").toInt() >= held - 1, qPrintable(QJsonDocument(st).toJson()));
        QVERIFY(!st.contains("override"));
        QTRY_VERIFY_WITH_TIMEOUT(shows(area, onPage) > 0.9, 10000);
        QVERIFY(shows(markArea, onPage) > 0.9);
        QCOMPARE(s.hitsOf("/page2"), asked + 1);
        QTRY_VERIFY_WITH_TIMEOUT(s.prog->status().value("seconds").toInt() <= held - 2, 6000);

        // --for: ends by itself, and the run goes on from where it was.
        const int left = s.prog->status().value("seconds").toInt();
        a = s.prog->runCtl({"override", s.server.url("/blue"), "--for", "3s"});
        QVERIFY2(a.status == 0, qPrintable(a.err));
        QTRY_VERIFY_WITH_TIMEOUT(shows(area, blue) > 0.9, 2000);
        QVERIFY(!s.prog->status().value("override").toObject().value("until").isNull());
        QTRY_COMPARE_WITH_TIMEOUT(s.prog->status().value("state").toString(), QStringLiteral("running"),
                                  6000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(area, onPage) > 0.9, 10000);
        QVERIFY2(s.prog->status().value("seconds").toInt() >= left - 2,
                 qPrintable(QJsonDocument(s.prog->status()).toJson()));
        QCOMPARE(s.prog->process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestControlBrowser)
#include "test_control_browser.moc"
