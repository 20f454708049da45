// A screen connected as the screens role: the real program on a display
// without a window manager, its list on a temporary cluster granted by init,
// pages of one colour each on loopback. It shows its pages and rotates, its
// heartbeat row is kept up to date, and an Add through the designed dialog
// (real clicks and keys) is refused by the server: the box says so, the list
// on the server is as it was, and the screen goes on rotating and beating.
#include <QtTest>

#include "store/roles.h"
#include "tests/screenfleet.h"
#include "tests/xdisplay.h"

namespace {

// The centre of a control placed at left, top, width, height in twips.
QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kAdd = centre(9634, 1020, 750, 750);
const QPoint kAddText1 = centre(840, 120, 11000, 375);
const QPoint kAddSubmit = centre(3960, 10080, 1515, 330);
const QPoint kAddCancel = centre(7320, 10080, 1515, 330);

}  // namespace

class TestRolesBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_DISPLAY();
        ZENTROVA_REQUIRE_SERVER();
    }

    void aScreenOfTheScreensRole() {
        ScreenFleet fleet;
        PgCluster& pg = fleet.pg;
        LoopServer& server = fleet.server;
        const QList<QRgb>& kColours = fleet.colours;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        QVERIFY(pg.psql("CREATE ROLE screens1 LOGIN; CREATE ROLE editors1 LOGIN"));
        const roles::Roles given{QStringLiteral("screens1"), QStringLiteral("editors1")};
        // Automatic mode, many passes, three seconds a page.
        QVERIFY2(fleet.makeList(0, 100, 3, {}, &given), qPrintable(fleet.error()));
        auto psql = [&](const QString& sql) { return fleet.rows(sql); };
        const QString list = psql("SELECT id, db1 FROM zentrova.biao1 ORDER BY id");

        const std::unique_ptr<ProgramRun> program =
            fleet.screen({.name = "hall-1", .preload = 0, .database = pg.uri(QStringLiteral("screens1"))});
        ProgramRun& prog = *program;
        QString log;
        auto logSoFar = [&] {
            log += QString::fromUtf8(prog.process.readAllStandardError());
            return log;
        };
        QVERIFY(prog.start(QProcess::SeparateChannels));
        const auto main = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"));
        QVERIFY2(main, qPrintable(logSoFar()));

        // Its pages on screen, one after the other: each colour fills most
        // of the browser (747 x 539 pixels).
        QSet<int> shown;
        for (QDeadlineTimer until(40000); !until.hasExpired() && shown.size() < 2; QTest::qWait(250)) {
            const QImage seen = xdisplay::grab(main->geometry);
            for (int i = 0; i < 3; ++i)
                if (xdisplay::pixelsOf(seen, kColours[i]) >= 747 * 539 * 8 / 10) shown << i;
        }
        QVERIFY2(shown.size() >= 2, qPrintable(logSoFar()));

        // Its row kept up to date, with the page on screen.
        QTRY_COMPARE_WITH_TIMEOUT(psql("SELECT state FROM zentrova.screens WHERE name = 'hall-1'"),
                                  QStringLiteral("running"), 20000);
        const QString seenFirst = psql("SELECT last_seen FROM zentrova.screens");
        QTRY_VERIFY_WITH_TIMEOUT(psql("SELECT last_seen FROM zentrova.screens") != seenFirst, 15000);
        QVERIFY(psql("SELECT page_url FROM zentrova.screens").startsWith(server.url("/page")));

        // An Add through the dialog: the server refuses it, and says why.
        xdisplay::click(*main, kAdd);
        const auto add = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Add"));
        QVERIFY(add);
        QTest::qWait(300);
        xdisplay::click(*add, kAddText1);
        xdisplay::type(QStringLiteral("http://refused.test/"));
        xdisplay::click(*add, kAddSubmit);
        const auto box = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Error！"), 15000);
        QVERIFY2(box, qPrintable(logSoFar()));
        QTRY_VERIFY_WITH_TIMEOUT(
            logSoFar().contains("The server refused the change: this screen's role may not change the list."),
            5000);
        QVERIFY2(logSoFar().contains("permission denied for table biao1"), qPrintable(log));
        QTest::qWait(300);
        xdisplay::click(*box, QPoint(10, 10));
        xdisplay::key("Return");
        QVERIFY(xdisplay::waitForNoWindow(prog.process.processId(), QStringLiteral("Error！")));
        QCOMPARE(psql("SELECT id, db1 FROM zentrova.biao1 ORDER BY id"), list);

        // The address not stored is still in its box.
        QCOMPARE(prog.process.state(), QProcess::Running);
        QVERIFY(xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Add"), 1000));

        // The dialog closed (the countdown holds while it is open), the
        // screen goes on: running, rotating over its own pages, beating.
        xdisplay::click(*add, kAddCancel);
        QVERIFY(xdisplay::waitForNoWindow(prog.process.processId(), QStringLiteral("Add")));
        const auto pages = [&] {
            return server.hits([](const QByteArray& p) { return p.startsWith("/page"); }).size();
        };
        const qsizetype before = pages();
        QTRY_VERIFY_WITH_TIMEOUT(pages() >= before + 2, 20000);
        QVERIFY(server.hits([](const QByteArray& p) { return p.contains("refused"); }).isEmpty());
        const QString seenLater = psql("SELECT last_seen FROM zentrova.screens");
        QTRY_VERIFY_WITH_TIMEOUT(psql("SELECT last_seen FROM zentrova.screens") != seenLater, 15000);
        QCOMPARE(psql("SELECT state FROM zentrova.screens"), QStringLiteral("running"));
        QCOMPARE(psql("SELECT id, db1 FROM zentrova.biao1 ORDER BY id"), list);
        prog.process.kill();
        prog.process.waitForFinished(10000);
    }
};

QTEST_MAIN(TestRolesBrowser)
#include "test_roles_browser.moc"
