// zentrovactl against the real program on a display without a window
// manager: the control commands move, hold and report the real rotation
// (the loopback server sees which page is asked for), a second start of the
// program leaves the first alone, and a change made with zentrovactl while
// the program runs is taken up at a switch.
#include <sys/stat.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "store/password.h"
#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kStart = centre(7920, 1020, 750, 750);

struct Answer {
    int status = -1;
    QString out, err;
};

Answer ctl(const ProgramRun& prog, const QStringList& args) {
    QProcess p;
    p.start(prog.ctl(), args);
    if (!p.waitForStarted(10000)) return {};
    p.closeWriteChannel();
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QJsonObject status(const ProgramRun& prog) {
    const Answer a = ctl(prog, {"status", "--json"});
    if (a.status != 0) qWarning("status: %d %s", a.status, qPrintable(a.err));
    return QJsonDocument::fromJson(a.out.toUtf8()).object();
}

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
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("state").toString(), QStringLiteral("stopped"),
                                  10000);
        // The start-up countdown over (it shares the countdown with the run):
        // at 00:00:00 it ends on its next tick.
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("seconds").toInt(), 0, 20000);
        QTest::qWait(1500);

        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("state").toString(), QStringLiteral("running"),
                                  10000);
        QJsonObject st = status(*s.prog);
        QCOMPARE(st.value("mode").toString(), QStringLiteral("manual"));
        QCOMPARE(st.value("passesLeft").toInt(), 10);
        QCOMPARE(st.value("id").toInt(), 1);

        // next: the second page, now, and the countdown from the top.
        QCOMPARE(ctl(*s.prog, {"next"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") > 0, 10000);
        st = status(*s.prog);
        QCOMPARE(st.value("id").toInt(), 2);
        QVERIFY2(st.value("seconds").toInt() >= 28, qPrintable(QJsonDocument(st).toJson()));

        // pause holds the countdown, resume lets it go on.
        QCOMPARE(ctl(*s.prog, {"pause"}).status, 0);
        const int held = status(*s.prog).value("seconds").toInt();
        QCOMPARE(status(*s.prog).value("state").toString(), QStringLiteral("paused"));
        QTest::qWait(2500);
        QCOMPARE(status(*s.prog).value("seconds").toInt(), held);
        const Answer twice = ctl(*s.prog, {"pause"});
        QCOMPARE(twice.status, 1);
        QVERIFY2(twice.err.contains("paused already"), qPrintable(twice.err));
        QCOMPARE(ctl(*s.prog, {"resume"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(status(*s.prog).value("seconds").toInt() <= held - 2, 6000);

        // show: that page, and the rotation stops as after a click in the list.
        QCOMPARE(ctl(*s.prog, {"show", "3"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page3") > 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("state").toString(), QStringLiteral("stopped"), 5000);
        const Answer missing = ctl(*s.prog, {"show", "99"});
        QCOMPARE(missing.status, 1);
        QVERIFY2(missing.err.contains("no page 99"), qPrintable(missing.err));

        // previous, then reload: the page is asked for again.
        QCOMPARE(ctl(*s.prog, {"previous"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") >= 2, 10000);
        const int asked = s.hitsOf("/page2");
        QCOMPARE(ctl(*s.prog, {"reload"}).status, 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page2") > asked, 10000);
        const Answer text = ctl(*s.prog, {"status"});
        QVERIFY2(text.out.startsWith("page: 2 " + s.server.url("/page2")), qPrintable(text.out));

        // A second start brings the first to the front and ends at once.
        QProcess second;
        second.start(s.prog->program(), {});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(s.prog->process.state(), QProcess::Running);
        QCOMPARE(status(*s.prog).value("id").toInt(), 2);

        // Once the program has ended, nobody answers.
        s.prog->process.kill();
        s.prog->process.waitForFinished(10000);
        const Answer gone = ctl(*s.prog, {"status"});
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
        QCOMPARE(ctl(*s.prog, {"status"}).status, 0);
        for (qint64 pid : procinfo::descendantsOf(running.processId()))
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        running.kill();
        running.waitForFinished(10000);
    }

    // A page added and the switching time changed with zentrovactl while the
    // rotation runs: the rotation takes both up at a switch.
    void changesWhileItRuns() {
        Screen s(3, {"/page1", "/page2"});
        QVERIFY(s.prog->start());
        const auto main = xdisplay::waitForWindow(s.prog->process.processId(), QStringLiteral("Zentrova"));
        QVERIFY(main);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("seconds").toInt(), 0, 20000);
        QTest::qWait(1500);
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("state").toString(), QStringLiteral("running"),
                                  10000);
        const Answer added = ctl(*s.prog, {"add", s.server.url("/page4")});
        QVERIFY2(added.status == 0, qPrintable(added.err));
        QCOMPARE(ctl(*s.prog, {"settings", "--seconds", "4"}).status, 0);
        QCOMPARE(status(*s.prog).value("pages").toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page4") > 0, 20000);
        // The list the grid shows, with the page added.
        QCOMPARE(status(*s.prog).value("pages").toInt(), 3);
        // The new switching time: a countdown from 4 after a switch.
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("seconds").toInt(), 4, 10000);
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
        struct stat st {};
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
        QTRY_COMPARE_WITH_TIMEOUT(status(*s.prog).value("seconds").toInt(), 0, 20000);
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
        p.write(("PRAGMA key = '" + key + "';\nDELETE FROM biao1;\nSELECT count(*) FROM biao1;\n").toUtf8());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(10000));
        QVERIFY2(QString::fromUtf8(p.readAll()).trimmed().endsWith('0'), "the shell did not empty the list");

        // Both pages go on being asked for, switch after switch.
        const int one = s.hitsOf("/page1"), two = s.hitsOf("/page2");
        QTRY_VERIFY_WITH_TIMEOUT(s.hitsOf("/page1") >= one + 2 && s.hitsOf("/page2") >= two + 2, 30000);
        const QJsonObject st = status(*s.prog);
        QCOMPARE(st.value("state").toString(), QStringLiteral("running"));
        QVERIFY2(st.value("id").toInt() == 1 || st.value("id").toInt() == 2,
                 qPrintable(QJsonDocument(st).toJson()));
        QCOMPARE(st.value("pages").toInt(), 2);
        const QJsonArray troubles = st.value("troubles").toArray();
        QCOMPARE(troubles.size(), 1);
        QVERIFY2(troubles.first().toString().contains("holds no page"),
                 qPrintable(QJsonDocument(st).toJson()));
        const Answer text = ctl(*s.prog, {"status"});
        QVERIFY2(text.out.contains("warning: table biao1"), qPrintable(text.out));
        // The countdown runs.
        const QString shown = status(*s.prog).value("countdown").toString();
        QTRY_VERIFY_WITH_TIMEOUT(status(*s.prog).value("countdown").toString() != shown, 5000);
        QCOMPARE(logSoFar().count(QStringLiteral("holds no page")), 1);
    }
};

QTEST_MAIN(TestControlBrowser)
#include "test_control_browser.moc"
