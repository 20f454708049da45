// The real program with the real browser engine under faults of the page
// side: a renderer process that dies, a page that never finishes loading.
// Neither may hold the rotation or take the program down.
#include <QDir>
#include <QSettings>
#include <QtTest>
#include <csignal>

#include "tests/loopserver.h"
#include "tests/procinfo.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

bool isListPage(const QByteArray& path) {
    return path.startsWith("/page") || path == "/slow";
}

}  // namespace

class TestFaultsBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // The renderers are killed in the middle of a run: the next pages are
    // still asked for on time, and the program goes on running.
    void rendererKilledMidRun() {
        LoopServer server;
        database::Defaults d;
        d.mode = 0;
        d.cycles = 100;
        d.switching = 1;
        d.pages = {server.url("/page1"), server.url("/page2"), server.url("/page3"), server.url("/page4")};
        ProgramRun prog(d, server.url("/start"));
        QVERIFY(prog.start());
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(isListPage).size() >= 2, 40000);

        const QList<qint64> renderers = procinfo::renderersOf(prog.process.processId());
        QVERIFY(!renderers.isEmpty());
        const qint64 killedAt = server.now();
        for (qint64 pid : renderers) ::kill(static_cast<pid_t>(pid), SIGKILL);

        // Each page stays 2 s (the switching time and the tick that shows
        // 00:00:00); a reload of the crashed page does not count as the next.
        auto pagesAfterKill = [&] {
            QList<QByteArray> out;
            for (const auto& h : server.hits(isListPage))
                if (h.ms > killedAt && (out.isEmpty() || out.last() != h.path)) out << h.path;
            return out;
        };
        QTRY_VERIFY_WITH_TIMEOUT(pagesAfterKill().size() >= 3, 12000);
        QCOMPARE(prog.process.state(), QProcess::Running);
        // A new renderer shows the pages.
        const QList<qint64> now = procinfo::renderersOf(prog.process.processId());
        QVERIFY(!now.isEmpty());
        for (qint64 pid : now) QVERIFY(!renderers.contains(pid));
    }

    // A page of the list with an address near the engine's limit, which
    // fails at each turn: the log names it at each pass in a line of
    // readable length, by its start and its length.
    void longAddressIsLoggedShort() {
        LoopServer server;
        // Port 9 is one the engine refuses at once.
        const QString longAddress = "http://127.0.0.1:9/?" + QString(2 * 1024 * 1024 - 40, 'a');
        database::Defaults d;
        d.mode = 0;
        d.cycles = 100;
        d.switching = 1;
        d.pages = {server.url("/page1"), longAddress};
        ProgramRun prog(d, server.url("/start"));
        QVERIFY(prog.start(QProcess::SeparateChannels));
        QString log;
        const auto failures = [&] {
            log += QString::fromUtf8(prog.process.readAllStandardError());
            return log.count(QStringLiteral("page failed: \"http://127.0.0.1:9/?aaa"));
        };
        QTRY_VERIFY_WITH_TIMEOUT(failures() >= 2, 60000);
        QVERIFY2(log.contains(QStringLiteral("aaa…(%1 characters)").arg(longAddress.size())),
                 qPrintable(log.left(2000)));
        for (const QString& line : log.split('\n'))
            QVERIFY2(line.size() <= 500,
                     qPrintable(QStringLiteral("a line of %1 characters").arg(line.size())));
        QCOMPARE(prog.process.state(), QProcess::Running);
    }

    // A page that sends part of itself and then nothing: the rotation moves
    // on at the end of its time all the same. Loaded in place (Preload=0):
    // prepared ahead, such a page is held back until its load timeout and
    // then shows its card (test_switch_browser).
    void neverFinishingPageDoesNotHoldTheRotation() {
        LoopServer server;
        LoopServer::Reply slow;
        slow.body = "<!doctype html><html><body><h1>slow";
        slow.neverFinish = true;
        server.setReply("/slow", slow);
        database::Defaults d;
        d.mode = 0;
        d.cycles = 100;
        d.switching = 1;
        d.pages = {server.url("/page1"), server.url("/slow"), server.url("/page3")};
        ProgramRun prog(d, server.url("/start"));
        QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Preload", 0);
        QVERIFY(prog.start());
        auto hitOf = [&](const QByteArray& path) -> qint64 {
            for (const auto& h : server.hits(isListPage))
                if (h.path == path) return h.ms;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hitOf("/page3") >= 0, 45000);
        const qint64 gap = hitOf("/page3") - hitOf("/slow");
        QVERIFY2(gap >= 1500 && gap <= 2700, qPrintable(QString::number(gap)));
        QCOMPARE(prog.process.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestFaultsBrowser)
#include "test_faults_browser.moc"
