// The real program with the real browser engine under faults of the page
// side: a renderer process that dies, a page that never finishes loading.
// Neither may hold the rotation or take the program down.
#include <QDir>
#include <QtTest>
#include <csignal>

#include "loopserver.h"
#include "programrun.h"
#include "xdisplay.h"

namespace {

bool isListPage(const QByteArray& path) {
    return path.startsWith("/page") || path == "/slow";
}

QByteArray commandLine(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 parentOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray stat = f.readAll();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return rest.size() > 1 ? rest[1].toLongLong() : 0;
}

// The renderer processes of the program: its descendants that say so on
// their command line, or that a zygote forked (those keep the zygote's
// command line).
QList<qint64> renderersOf(qint64 program) {
    QList<qint64> out;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const qint64 pid = e.toLongLong(&number);
        if (!number) continue;
        const qint64 parent = parentOf(pid);
        const bool renderer =
            commandLine(pid).contains("--type=renderer") ||
            (commandLine(parent).contains("--type=zygote") && commandLine(pid).contains("--type=zygote"));
        if (!renderer) continue;
        for (qint64 p = parent; p > 1; p = parentOf(p)) {
            if (p == program) {
                out << pid;
                break;
            }
        }
    }
    return out;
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

        const QList<qint64> renderers = renderersOf(prog.process.processId());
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
        const QList<qint64> now = renderersOf(prog.process.processId());
        QVERIFY(!now.isEmpty());
        for (qint64 pid : now) QVERIFY(!renderers.contains(pid));
    }

    // A page that sends part of itself and then nothing: the rotation moves
    // on at the end of its time all the same.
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
