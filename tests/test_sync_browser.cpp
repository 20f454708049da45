// Screens of a group that cut in step (Sync=on), as real programs: three
// screens of one group, each on a display of its own (no window manager),
// their list on a temporary cluster, three pages of one colour each on
// loopback, every page 4 s on screen. The displays are read at the same
// moments, in the middle of the pages the group's run on the server says
// are on: all three show that page's colour, over several switches; a
// screen started late shows the group's page from its first; zentrovactl
// --group next moves all three through one of them; an override on one
// shows over the run and the screen is back in step when it ends; a click
// on Stop on one screen holds all three on the same page.
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "tests/screenfleet.h"
#include "tests/xdisplay.h"

namespace {

using xdisplay::OwnDisplay;

// The centre of a control placed at left, top, width, height in twips.
QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kStop = centre(8777, 1020, 750, 750);
// The middle of the browser in the main window.
const QPoint kBrowserMiddle = centre(3490, 2160, 11200, 8080);

constexpr qint64 kPageMs = 4000;  // a switching time of 3 s: 3, 2, 1, 0

// The page (0, 1, 2) whose colour `image` mostly is; -1 for none.
int pageIn(const QImage& image) {
    if (image.isNull()) return -1;
    const qsizetype all = qsizetype(image.width()) * image.height();
    for (int i = 0; i < ScreenFleet::kColours.size(); ++i)
        if (xdisplay::pixelsOf(image, ScreenFleet::kColours[i], 10) * 10 >= all * 9) return i;
    return -1;
}

// The group's run as the server has it, read back by the test itself: every
// page the same time, so the page on at an instant is the anchor's, moved on
// by the whole pages since.
struct Run {
    qint64 startAt = 0;
    bool paused = false;
    qint64 pausedAt = 0;
    int anchor = -1;  // 0, 1, 2
    qint64 offset = 0;
    bool valid() const { return anchor >= 0; }
    int pageAt(qint64 t) const {
        const qint64 until = paused ? std::min(t, pausedAt) : t;
        const qint64 into = offset + std::max<qint64>(until - startAt, 0);
        return int((anchor + into / kPageMs) % 3);
    }
    // The middle of the page on at `t` or, when that is nearer its end than
    // half a page, of the one after.
    qint64 middleAfter(qint64 t) const {
        const qint64 begun = startAt - offset;
        const qint64 k = (std::max(t, startAt) - begun) / kPageMs;
        qint64 m = begun + k * kPageMs + kPageMs / 2;
        if (m < t + 200) m += kPageMs;
        return m;
    }
};

qint64 wallNow() {
    return QDateTime::currentMSecsSinceEpoch();
}

}  // namespace

class TestSyncBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        ZENTROVA_REQUIRE_DISPLAY();
        ZENTROVA_REQUIRE_SERVER();
    }

    void threeScreensInStep() {
        ScreenFleet fleet;
        PgCluster& pg = fleet.pg;
        LoopServer& server = fleet.server;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        // Automatic, many passes, 3 s a page.
        QVERIFY2(fleet.makeList(0, 100, 3), qPrintable(fleet.error()));
        const QStringList& pageIds = fleet.pageIds;
        QCOMPARE(pageIds.size(), 3);

        // A, on the suite's display in its window (Stop is clicked there);
        // B and C over the whole of displays of their own.
        struct Screen {
            QString name;
            std::unique_ptr<OwnDisplay> display;
            std::unique_ptr<ProgramRun> prog;
            std::unique_ptr<xdisplay::Other> reader;
            QRect area;  // read there
        };
        std::vector<std::unique_ptr<Screen>> screens;
        const auto startOn = [&](Screen& s) {
            s.prog = fleet.screen({.name = s.name, .group = "lobby", .sync = true},
                                  s.display ? s.display->name : QString());
            return s.prog->start();
        };
        for (const char* name : {"A", "B", "C"}) {
            auto s = std::make_unique<Screen>();
            s->name = QString::fromLatin1(name);
            if (s->name != "A") {
                s->display = std::make_unique<OwnDisplay>();
                QVERIFY2(!s->display->name.isEmpty(), "Xvfb did not start");
                s->reader = std::make_unique<xdisplay::Other>(s->display->name);
                s->area = QRect(620, 380, 40, 40);
            } else {
                s->reader = std::make_unique<xdisplay::Other>(QString::fromLocal8Bit(qgetenv("DISPLAY")));
            }
            QVERIFY(s->reader->isOpen());
            screens.push_back(std::move(s));
        }
        Screen& a = *screens[0];
        Screen& c = *screens[2];
        QVERIFY(startOn(a));
        QVERIFY(startOn(*screens[1]));
        const std::optional<xdisplay::Window> mainA =
            xdisplay::waitForWindow(a.prog->process.processId(), "Zentrova", 60000);
        QVERIFY(mainA);
        a.area = QRect(mainA->geometry.topLeft() + kBrowserMiddle - QPoint(20, 20), QSize(40, 40));

        const auto readRun = [&] {
            QString out;
            Run r;
            if (!pg.psql(
                    "SELECT start_at, coalesce(paused_at, -1), page_id, offset_ms FROM zentrova.timelines"
                    " WHERE screen_group = 'lobby'",
                    &out))
                return r;
            const QStringList v = out.trimmed().split('|');
            if (v.size() != 4) return r;
            r.startAt = v[0].toLongLong();
            r.paused = v[1].toLongLong() >= 0;
            r.pausedAt = v[1].toLongLong();
            r.anchor = int(pageIds.indexOf(v[2]));
            r.offset = v[3].toLongLong();
            return r;
        };
        const auto pagesNow = [&](size_t count) {
            QList<int> out;
            for (size_t i = 0; i < count; ++i) out << pageIn(screens[i]->reader->grab(screens[i]->area));
            return out;
        };
        // At the middle of each of `switches` pages to come: each of the first
        // `count` screens shows the page the run says is on.
        const auto inStep = [&](size_t count, int switches) {
            const Run run = readRun();
            if (!run.valid()) return QStringLiteral("no run of the group on the server");
            qint64 at = run.middleAfter(wallNow());
            for (int i = 0; i < switches; ++i, at += kPageMs) {
                QTest::qWait(int(std::max<qint64>(at - wallNow(), 0)));
                const QList<int> seen = pagesNow(count);
                const int wanted = run.pageAt(at);
                for (size_t s = 0; s < count; ++s)
                    if (seen[int(s)] != wanted)
                        return QStringLiteral(
                                   "at a page's middle, %1 showed page %2, the group's run page %3")
                            .arg(screens[s]->name)
                            .arg(seen[int(s)])
                            .arg(wanted);
            }
            return QString();
        };

        // The first to begin the run begins it; the other takes it.
        QTRY_VERIFY_WITH_TIMEOUT(readRun().valid(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!pagesNow(2).contains(-1), 30000);
        QString why = inStep(2, 4);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // C starts late, while the group is on another page than the first:
        // the first page it shows is the group's.
        const Run run = readRun();
        QTest::qWait(int(std::max<qint64>(run.middleAfter(wallNow()) - wallNow(), 0)));
        if (run.pageAt(wallNow()) == 0) QTest::qWait(int(kPageMs));
        QVERIFY(startOn(c));
        int first = -1;
        qint64 firstAt = 0;
        QTRY_VERIFY_WITH_TIMEOUT((first = pageIn(c.reader->grab(c.area)), firstAt = wallNow(), first >= 0),
                                 60000);
        // Seen just after a cut, the page before is the group's too.
        QVERIFY2(first == run.pageAt(firstAt) || first == run.pageAt(firstAt - 500),
                 qPrintable(QStringLiteral("C first showed page %1, the group was on %2")
                                .arg(first)
                                .arg(run.pageAt(firstAt))));
        why = inStep(3, 3);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // zentrovactl --group lobby next: one screen writes the group's run,
        // the others follow; all three show the page after.
        QProcess ctl;
        ctl.start(a.prog->ctl(), {"--database", pg.uri(), "--group", "lobby", "next"});
        QVERIFY(ctl.waitForFinished(30000));
        QCOMPARE(ctl.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(ctl.readAllStandardOutput()).trimmed(),
                 QStringLiteral("A: ok\nB: ok (in step with A)\nC: ok (in step with A)"));
        const Run moved = readRun();
        QVERIFY(moved.valid());
        QCOMPARE(moved.offset, 0);
        // The page after the one on when the move takes effect.
        QCOMPARE(moved.anchor, (run.pageAt(moved.startAt) + 1) % 3);
        why = inStep(3, 2);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // An override on B shows over the run; when it ends, B is back on
        // the group's page.
        const QRgb alert = qRgb(230, 200, 20);
        server.setReply("/alert", LoopServer::Reply{200, "text/html", LoopServer::colourPage(alert)});
        QProcess over;
        over.start(a.prog->ctl(), {"--database", pg.uri(), "--screen", "B", "override", server.url("/alert"),
                                   "--for", "5s"});
        QVERIFY(over.waitForFinished(30000));
        QCOMPARE(over.exitCode(), 0);
        Screen& b = *screens[1];
        const auto showsAlert = [&] {
            const QImage i = b.reader->grab(b.area);
            return xdisplay::pixelsOf(i, alert, 10) == qsizetype(i.width()) * i.height();
        };
        QTRY_VERIFY_WITH_TIMEOUT(showsAlert(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!showsAlert(), 20000);
        why = inStep(3, 2);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // Stop clicked on A: the run stands still on the server, and all
        // three stay on one page past its time.
        xdisplay::click(*mainA, kStop);
        QTRY_VERIFY_WITH_TIMEOUT(readRun().paused, 10000);
        const Run held = readRun();
        QTest::qWait(int(std::max<qint64>(held.pausedAt - wallNow(), 0)) + 500);
        const QList<int> before = pagesNow(3);
        QCOMPARE(before, QList<int>(3, held.pageAt(held.pausedAt)));
        QTest::qWait(int(kPageMs) + 1000);
        QCOMPARE(pagesNow(3), before);
        QProcess status;
        status.start(a.prog->ctl(), {"--database", pg.uri(), "--group", "lobby", "status", "--json"});
        QVERIFY(status.waitForFinished(30000));
        const QJsonObject all = QJsonDocument::fromJson(status.readAllStandardOutput()).object();
        for (const char* name : {"A", "B", "C"})
            QCOMPARE(all[name].toObject()["state"].toString(), QStringLiteral("paused"));
    }
};

QTEST_MAIN(TestSyncBrowser)
#include "test_sync_browser.moc"
