// The real program with the real browser engine, on a virtual display,
// against pages served on the loopback address.
#include <QtTest>

#include "loopserver.h"
#include "programrun.h"

namespace {

bool isPage(const QByteArray& path) { return path.startsWith("/page") || path == "/start"; }

QList<QByteArray> paths(const QList<LoopServer::Hit>& hits) {
    QList<QByteArray> out;
    for (const auto& h : hits) out << h.path;
    return out;
}

}  // namespace

class TestProgramBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) QSKIP("needs a display (the test command runs it under xvfb)");
    }

    void startPageIsRequested() {
        LoopServer server;
        database::Defaults d;
        d.mode = 1;
        d.pages = {server.url("/page1")};
        ProgramRun prog(d, server.url("/start"));
        QVERIFY(prog.start());
        QTRY_VERIFY_WITH_TIMEOUT(!server.hits(isPage).isEmpty(), 30000);
        QCOMPARE(server.hits(isPage).first().path, QByteArray("/start"));
        // Manual mode: nothing of the list is shown until Start.
        QTest::qWait(1000);
        QCOMPARE(paths(server.hits(isPage)), QList<QByteArray>({"/start"}));
    }

    // Automatic mode, three pages, cycle 1, switching time 1: page 1 about
    // 11 s after start-up, then pages 2, 3 and 1 at gaps of 6, 2 and 2 s, and
    // then nothing more.
    void automaticRunKeepsItsTimes() {
        LoopServer server;
        database::Defaults d;
        d.mode = 0;
        d.cycles = 1;
        d.switching = 1;
        d.pages = {server.url("/page1"), server.url("/page2"), server.url("/page3")};
        ProgramRun prog(d, server.url("/start"));
        const qint64 t0 = server.now();
        QVERIFY(prog.start());
        QTRY_VERIFY_WITH_TIMEOUT(server.hits(isPage).size() >= 5, 40000);
        QTest::qWait(4000);  // the notice comes; nothing more is asked for
        const auto hits = server.hits(isPage);
        QCOMPARE(paths(hits), QList<QByteArray>({"/start", "/page1", "/page2", "/page3", "/page1"}));
        auto near = [&](qint64 got, qint64 want, qint64 tolerance) {
            return qAbs(got - want) <= tolerance ? true : (qWarning("got %lld ms, want %lld", got, want), false);
        };
        // From the process start: the program's own start-up comes on top of
        // the 11 s, and a loaded machine may take a second or two for it.
        const qint64 first = hits[1].ms - t0;
        QVERIFY2(first >= 10700 && first <= 14000, qPrintable(QString::number(first)));
        const qint64 tolerance = 500;
        QVERIFY(near(hits[2].ms - hits[1].ms, 6000, tolerance));
        QVERIFY(near(hits[3].ms - hits[2].ms, 2000, tolerance));
        QVERIFY(near(hits[4].ms - hits[3].ms, 2000, tolerance));
        QCOMPARE(prog.process.state(), QProcess::Running);  // the notice waits; nothing crashed
    }
};

QTEST_GUILESS_MAIN(TestProgramBrowser)
#include "test_program_browser.moc"
