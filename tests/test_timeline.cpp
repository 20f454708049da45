// A group's timeline read at instants: which page is on, how long it has
// left, the passes and the end; the run control's operations on it; a list
// that changed under a run; its row read by another screen; and the wall
// clock seen through the monotonic one.
#include <QtTest>

#include "rotation/clockmap.h"
#include "rotation/grouprun.h"
#include "rotation/timeline.h"

namespace {

// An instant like any other (2027-01-03 10:03:20 UTC); every time in the
// rows is in ms after it.
constexpr qint64 kS = 1798970600000;

// "10:5000 20:3000 30:2000": page ids and their times on screen.
QList<Timeline::Page> pagesOf(const QString& text) {
    QList<Timeline::Page> out;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QStringList parts = word.split(':');
        out << Timeline::Page{parts[0].toLongLong(), parts[1].toLongLong()};
    }
    return out;
}

QString stateName(Timeline::State s) {
    switch (s) {
        case Timeline::State::Idle:
            return "idle";
        case Timeline::State::Waiting:
            return "waiting";
        case Timeline::State::Running:
            return "running";
        case Timeline::State::Paused:
            return "paused";
        case Timeline::State::Ended:
            return "ended";
    }
    return "?";
}

// "running 20 left 1500 passes 1 cut 8000 ends 15000": the page by its id,
// the instants after kS; "cut 15000 end" when that cut ends the run.
QString described(const Timeline& t, qint64 at) {
    const Timeline::At x = t.at(kS + at);
    if (x.state == Timeline::State::Idle) return "idle";
    QString out = QStringLiteral("%1 %2 left %3 passes %4")
                      .arg(stateName(x.state))
                      .arg(t.pages()[x.page].id)
                      .arg(x.msLeft)
                      .arg(x.passesLeft);
    if (x.nextCut >= 0) out += QStringLiteral(" cut %1").arg(x.nextCut - kS) + (x.cutEnds ? " end" : "");
    if (x.endsAt >= 0 && !x.cutEnds) out += QStringLiteral(" ends %1").arg(x.endsAt - kS);
    return out;
}

// "pause@2000; resume@7000; show 2@9000; start 3@0; rebase 10:5000 30:2000@4000":
// the run control's operations in turn, each at its instant after kS.
Timeline played(Timeline t, const QString& script) {
    for (const QString& step : script.split(';', Qt::SkipEmptyParts)) {
        const QString s = step.trimmed();
        const qsizetype at = s.lastIndexOf('@');
        const qint64 now = kS + s.mid(at + 1).toLongLong();
        const QString verb = s.left(at).section(' ', 0, 0);
        const QString arg = s.left(at).section(' ', 1);
        if (verb == "pause")
            t = t.pause(now);
        else if (verb == "resume")
            t = t.resume(now);
        else if (verb == "next")
            t = t.next(now);
        else if (verb == "show")
            t = t.show(arg.toInt(), now);
        else if (verb == "start")
            t = t.start(now, arg.toInt());
        else if (verb == "rebase")
            t = t.rebased(pagesOf(arg), now);
        else
            qFatal("no such step: %s", qPrintable(s));
    }
    return t;
}

const QString kThree = QStringLiteral("10:5000 20:3000 30:2000");

}  // namespace

class TestTimeline : public QObject {
    Q_OBJECT

private slots:
    // A run left to itself: each page for its time in the list's order,
    // the passes counted at each wrap, the end after the last one.
    void positionAt_data() {
        QTest::addColumn<QString>("pages");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("passes");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("expected");
        const QString three = kThree;
        QTest::newRow("at its start, the first page's full time")
            << three << 0 << 2 << 0LL << "running 10 left 5000 passes 2 cut 5000 ends 25000";
        QTest::newRow("a millisecond before the cut")
            << three << 0 << 2 << 4999LL << "running 10 left 1 passes 2 cut 5000 ends 25000";
        QTest::newRow("the cut's instant is the next page's")
            << three << 0 << 2 << 5000LL << "running 20 left 3000 passes 2 cut 8000 ends 25000";
        QTest::newRow("the third page, each page its own time")
            << three << 0 << 2 << 9000LL << "running 30 left 1000 passes 2 cut 10000 ends 25000";
        QTest::newRow("the wrap counts a pass")
            << three << 0 << 2 << 10000LL << "running 10 left 5000 passes 1 cut 15000 ends 25000";
        // N passes from the first page: the list N times, then the first page once more.
        QTest::newRow("the last page of the last pass")
            << three << 0 << 2 << 24999LL << "running 10 left 1 passes 0 cut 25000 end";
        QTest::newRow("exactly at the end") << three << 0 << 2 << 25000LL << "ended 10 left 0 passes 0";
        QTest::newRow("long after the end") << three << 0 << 2 << 86400000LL << "ended 10 left 0 passes 0";
        QTest::newRow("started on the second page, the first pass is short")
            << three << 1 << 1 << 5000LL << "running 10 left 5000 passes 0 cut 10000 end";
        QTest::newRow("no pass: the run ends with the page it started on")
            << three << 2 << 0 << 1999LL << "running 30 left 1 passes 0 cut 2000 end";
        QTest::newRow("no pass, at the end") << three << 2 << 0 << 2000LL << "ended 30 left 0 passes 0";
        QTest::newRow("a start to come: the first page waits with its full time")
            << three << 0 << 2 << -1500LL << "waiting 10 left 5000 passes 2 cut 5000 ends 25000";
        // One page: every end of its time is a wrap; three passes, four times.
        QTest::newRow("one page, its fourth time")
            << "7:4000" << 0 << 3 << 15999LL << "running 7 left 1 passes 0 cut 16000 end";
        QTest::newRow("one page, three passes over")
            << "7:4000" << 0 << 3 << 16000LL << "ended 7 left 0 passes 0";
        QTest::newRow("a time of 0 ms is 1 ms")
            << "1:0 2:1000" << 0 << 1 << 1LL << "running 2 left 1000 passes 1 cut 1001 ends 1002";
        QTest::newRow("no page: no run") << "" << 0 << 2 << 0LL << "idle";
    }
    void positionAt() {
        QFETCH(QString, pages);
        QFETCH(int, first);
        QFETCH(int, passes);
        QFETCH(qint64, at);
        QFETCH(QString, expected);
        QCOMPARE(described(Timeline::begin(pagesOf(pages), first, passes, kS), at), expected);
    }

    // What the run control does to a run of two passes over three pages,
    // begun at kS on the first page; read at `at`.
    void operations_data() {
        QTest::addColumn<int>("passes");
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a pause holds the page and its time")
            << 2 << "pause@2000" << 60000LL << "paused 10 left 3000 passes 2";
        QTest::newRow("resume goes on with the time that was left")
            << 2 << "pause@2000; resume@60000" << 62999LL
            << "running 10 left 1 passes 2 cut 63000 ends 83000";
        QTest::newRow("after a resume the pages follow on")
            << 2 << "pause@2000; resume@60000" << 63000LL
            << "running 20 left 3000 passes 2 cut 66000 ends 83000";
        QTest::newRow("a second pause keeps the first's time")
            << 2 << "pause@2000; pause@4000; resume@10000" << 10000LL
            << "running 10 left 3000 passes 2 cut 13000 ends 33000";
        QTest::newRow("resume while running changes nothing")
            << 2 << "resume@2000" << 2000LL << "running 10 left 3000 passes 2 cut 5000 ends 25000";
        QTest::newRow("a pause at a cut holds the next page whole")
            << 2 << "pause@5000" << 9000LL << "paused 20 left 3000 passes 2";
        QTest::newRow("next begins the next page at its instant")
            << 2 << "next@1000" << 2500LL << "running 20 left 1500 passes 2 cut 4000 ends 21000";
        QTest::newRow("next past the last page wraps and counts a pass")
            << 2 << "next@1000; next@1500; next@1700" << 1700LL
            << "running 10 left 5000 passes 1 cut 6700 ends 16700";
        QTest::newRow("next while paused stays paused on the next page")
            << 2 << "pause@1000; next@2000" << 50000LL << "paused 20 left 3000 passes 2";
        QTest::newRow("next after the end changes nothing")
            << 0 << "next@6000" << 6000LL << "ended 10 left 0 passes 0";
        QTest::newRow("show begins the page with its full time")
            << 2 << "show 2@1000" << 1000LL << "running 30 left 2000 passes 2 cut 3000 ends 18000";
        QTest::newRow("show keeps the passes; the wrap after it counts")
            << 2 << "show 2@1000" << 3000LL << "running 10 left 5000 passes 1 cut 8000 ends 18000";
        QTest::newRow("show out of the list changes nothing")
            << 2 << "show 3@1000" << 1000LL << "running 10 left 4000 passes 2 cut 5000 ends 25000";
        QTest::newRow("show after the end stands paused on the page")
            << 0 << "show 1@9000" << 20000LL << "paused 20 left 3000 passes 0";
        QTest::newRow("resumed after the end, the page shown is the last")
            << 0 << "show 1@9000; resume@20000" << 23000LL << "ended 20 left 0 passes 0";
        QTest::newRow("start: the page on anew, with fresh passes")
            << 0 << "start 3@3000" << 4999LL << "running 10 left 3001 passes 3 cut 8000 ends 38000";
        QTest::newRow("start after the end: the last page anew")
            << 0 << "next@1000; start 1@9000" << 9000LL
            << "running 20 left 3000 passes 1 cut 12000 ends 19000";
        QTest::newRow("start while paused runs") << 2 << "pause@1000; start 2@4000" << 4000LL
                                                 << "running 10 left 5000 passes 2 cut 9000 ends 29000";
    }
    void operations() {
        QFETCH(int, passes);
        QFETCH(QString, script);
        QFETCH(qint64, at);
        QFETCH(QString, expected);
        QCOMPARE(described(played(Timeline::begin(pagesOf(kThree), 0, passes, kS), script), at), expected);
    }

    // A start to come (kS + 1000, so that every screen has the row before
    // it): what the run control does meanwhile.
    void beforeTheStart_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("at the start instant the count begins")
            << "" << 1000LL << "running 10 left 5000 passes 2 cut 6000 ends 26000";
        QTest::newRow("paused before it, the page keeps its full time")
            << "pause@500; resume@9000" << 9000LL << "running 10 left 5000 passes 2 cut 14000 ends 34000";
        QTest::newRow("a changed list keeps the start to come")
            << "rebase 10:6000 20:3000 30:2000@500" << 500LL
            << "waiting 10 left 6000 passes 2 cut 7000 ends 29000";
        QTest::newRow("next begins the next page at once")
            << "next@500" << 500LL << "running 20 left 3000 passes 2 cut 3500 ends 20500";
    }
    void beforeTheStart() {
        QFETCH(QString, script);
        QFETCH(qint64, at);
        QFETCH(QString, expected);
        QCOMPARE(described(played(Timeline::begin(pagesOf(kThree), 0, 2, kS + 1000), script), at), expected);
    }

    // The list changed while the run goes on (the same run of two passes,
    // begun at kS): the page on keeps the time it has had where it can.
    void changedList_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a page added after the one on comes next")
            << "rebase 10:5000 15:1000 20:3000 30:2000@2000" << 5500LL
            << "running 15 left 500 passes 2 cut 6000 ends 27000";
        QTest::newRow("a page added before the one on: the page on stays")
            << "rebase 5:1000 10:5000 20:3000 30:2000@2000" << 2000LL
            << "running 10 left 3000 passes 2 cut 5000 ends 22000";
        QTest::newRow("the page on removed: the next by id begins at once")
            << "rebase 10:5000 30:2000@6000" << 6000LL << "running 30 left 2000 passes 2 cut 8000 ends 20000";
        QTest::newRow("the last page removed while on: the first begins, a pass counted")
            << "rebase 10:5000 20:3000@9000" << 9000LL
            << "running 10 left 5000 passes 1 cut 14000 ends 22000";
        QTest::newRow("the page on made shorter than it has been on: the next at once")
            << "rebase 10:2000 20:3000 30:2000@4000" << 4000LL
            << "running 20 left 3000 passes 2 cut 7000 ends 18000";
        QTest::newRow("the page on made longer keeps what it has had")
            << "rebase 10:9000 20:3000 30:2000@4000" << 4000LL
            << "running 10 left 5000 passes 2 cut 9000 ends 37000";
        QTest::newRow("paused over a changed list stays paused")
            << "pause@1000; rebase 10:5000 15:1000 20:3000 30:2000@3000" << 9000LL
            << "paused 10 left 4000 passes 2";
        QTest::newRow("an ended run stays ended")
            << "start 0@0; rebase 10:9000 20:3000@7000" << 7000LL << "ended 10 left 0 passes 0";
        QTest::newRow("the list emptied: no run") << "rebase @3000" << 3000LL << "idle";
        // Rebased at 1000 or at 3000: the page on is still there with its
        // time, so both screens read the same from then on.
        QTest::newRow("rebased a little later, the same run")
            << "rebase 10:5000 20:4000 30:2000@3000" << 8500LL
            << "running 20 left 500 passes 2 cut 9000 ends 27000";
        QTest::newRow("rebased a little earlier, the same run")
            << "rebase 10:5000 20:4000 30:2000@1000" << 8500LL
            << "running 20 left 500 passes 2 cut 9000 ends 27000";
    }
    void changedList() {
        QFETCH(QString, script);
        QFETCH(qint64, at);
        QFETCH(QString, expected);
        QCOMPARE(described(played(Timeline::begin(pagesOf(kThree), 0, 2, kS), script), at), expected);
    }

    // A row as the server hands it over, read against this screen's list.
    void rowRead_data() {
        QTest::addColumn<qint64>("pageId");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("passesLeft");
        QTest::addColumn<qint64>("pausedAt");  // after kS; -1: not paused
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the anchor page, so far into it")
            << 20LL << 1000LL << 1 << -1LL << 0LL << "running 20 left 2000 passes 1 cut 2000 ends 9000";
        QTest::newRow("the anchor page gone: the next by id from start_at")
            << 25LL << 1000LL << 1 << -1LL << 500LL << "running 30 left 1500 passes 1 cut 2000 ends 7000";
        QTest::newRow("the anchor gone past the last: the first page, a pass counted")
            << 99LL << 0LL << 1 << -1LL << 0LL << "running 10 left 5000 passes 0 cut 5000 end";
        QTest::newRow("an offset past the page's time: the next page from start_at")
            << 10LL << 999999LL << 1 << -1LL << 0LL << "running 20 left 3000 passes 1 cut 3000 ends 10000";
        QTest::newRow("a negative offset is the page's start")
            << 10LL << -700LL << 1 << -1LL << 0LL << "running 10 left 5000 passes 1 cut 5000 ends 15000";
        QTest::newRow("a negative count: the run has ended")
            << 10LL << 0LL << -4 << -1LL << 0LL << "ended 10 left 0 passes 0";
        QTest::newRow("paused before its start: the full time")
            << 10LL << 0LL << 1 << -100LL << 50000LL << "paused 10 left 5000 passes 1";
        QTest::newRow("a pause to come: no cut before it")
            << 10LL << 0LL << 1 << 1000LL << 0LL << "running 10 left 5000 passes 1";
        QTest::newRow("a pause to come holds the run then")
            << 10LL << 0LL << 1 << 1000LL << 3000LL << "paused 10 left 4000 passes 1";
    }
    void rowRead() {
        QFETCH(qint64, pageId);
        QFETCH(qint64, offset);
        QFETCH(int, passesLeft);
        QFETCH(qint64, pausedAt);
        QFETCH(qint64, at);
        QFETCH(QString, expected);
        Timeline::Row row{kS, std::nullopt, pageId, offset, passesLeft};
        if (pausedAt != -1) row.pausedAt = kS + pausedAt;
        QCOMPARE(described(Timeline(pagesOf(kThree), row), at), expected);
    }

    // A row that says nothing sensible makes no run; an idle timeline has
    // no row to write.
    void rowOutOfRange() {
        QCOMPARE(described(Timeline(pagesOf(kThree), Timeline::Row{-5, std::nullopt, 10, 0, 1}), 0), "idle");
        QCOMPARE(described(Timeline(pagesOf(kThree), Timeline::Row{kS, -1, 10, 0, 1}), 0), "idle");
        QVERIFY(!Timeline().row());
        QVERIFY(!Timeline::begin({}, 0, 2, kS).row());
    }

    // The columns as a result hands them over: numbers or their text; a
    // value that is no whole number, or a column short, is no row.
    void rowFromValues_data() {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("read");
        QTest::addColumn<bool>("paused");
        QTest::newRow("numbers, not paused") << QVariantList{kS, QVariant(), 20, 0, 2} << true << false;
        QTest::newRow("text, paused")
            << QVariantList{"1798970600000", "1798970601000", "20", "0", "-1"} << true << true;
        QTest::newRow("a fraction") << QVariantList{kS, QVariant(), 20, "0.5", 2} << false << false;
        QTest::newRow("words") << QVariantList{kS, QVariant(), "twenty", 0, 2} << false << false;
        QTest::newRow("passes beyond an int")
            << QVariantList{kS, QVariant(), 20, 0, "9999999999"} << false << false;
        QTest::newRow("a column short") << QVariantList{kS, QVariant(), 20, 0} << false << false;
    }
    void rowFromValues() {
        QFETCH(QVariantList, values);
        QFETCH(bool, read);
        QFETCH(bool, paused);
        const std::optional<Timeline::Row> row = Timeline::Row::fromValues(values);
        QCOMPARE(row.has_value(), read);
        if (!row) return;
        QCOMPARE(row->startAt, kS);
        QCOMPARE(row->pageId, 20);
        QCOMPARE(row->pausedAt.has_value(), paused);
        if (paused) QCOMPARE(*row->pausedAt, kS + 1000);
    }

    // Whatever the run control did, the queries agree with each other: a
    // millisecond before the cut that at() names the page is still on with
    // 1 ms left; at the cut the next page in the list's order begins with
    // its full time, a pass counted at the wrap, or the run has ended when
    // the cut was said to end it.
    void theCutIsWhereItIsSaid() {
        QRandomGenerator random(20270103);
        for (int run = 0; run < 300; ++run) {
            QList<Timeline::Page> pages;
            const int count = random.bounded(1, 6);
            for (int i = 0; i < count; ++i) pages << Timeline::Page{10 * (i + 1), random.bounded(1, 7000)};
            Timeline t = Timeline::begin(pages, random.bounded(count), random.bounded(4), kS);
            qint64 now = kS;
            QString done;
            for (int step = 0; step < 6; ++step) {
                now += random.bounded(0, 9000);
                switch (random.bounded(6)) {
                    case 0:
                        t = t.pause(now), done += " pause";
                        break;
                    case 1:
                        t = t.resume(now), done += " resume";
                        break;
                    case 2:
                        t = t.next(now), done += " next";
                        break;
                    case 3:
                        t = t.show(random.bounded(count), now), done += " show";
                        break;
                    case 4:
                        t = t.start(now, random.bounded(3)), done += " start";
                        break;
                    default:
                        break;
                }
                const Timeline::At x = t.at(now);
                const QString where = QStringLiteral("run %1 step %2:%3").arg(run).arg(step).arg(done);
                QVERIFY2(x.page >= 0 && x.page < count, qPrintable(where));
                if (x.state == Timeline::State::Ended || x.state == Timeline::State::Paused) {
                    QVERIFY2(x.nextCut == -1, qPrintable(where));
                    continue;
                }
                QVERIFY2(x.msLeft > 0 && x.msLeft <= pages[x.page].ms, qPrintable(where));
                QVERIFY2(x.state == Timeline::State::Running && x.nextCut == now + x.msLeft,
                         qPrintable(where));
                const Timeline::At before = t.at(x.nextCut - 1), after = t.at(x.nextCut);
                QVERIFY2(before.page == x.page && before.msLeft == 1 && before.passesLeft == x.passesLeft,
                         qPrintable(where));
                if (x.cutEnds) {
                    QVERIFY2(after.state == Timeline::State::Ended && after.page == x.page,
                             qPrintable(where));
                    QVERIFY2(x.endsAt == x.nextCut, qPrintable(where));
                    continue;
                }
                const bool wraps = x.page == count - 1;
                QVERIFY2(after.state == Timeline::State::Running, qPrintable(where));
                QVERIFY2(after.page == (wraps ? 0 : x.page + 1), qPrintable(where));
                QVERIFY2(after.msLeft == pages[after.page].ms, qPrintable(where));
                QVERIFY2(after.passesLeft == x.passesLeft - (wraps ? 1 : 0), qPrintable(where));
                QVERIFY2(x.endsAt > x.nextCut && t.at(x.endsAt).state == Timeline::State::Ended &&
                             t.at(x.endsAt - 1).state == Timeline::State::Running,
                         qPrintable(where));
            }
        }
    }

    // The countdown's figure: a page of 5 s shows 5 at its start and 0 in
    // its last second, when the cut comes.
    void secondsShown_data() {
        QTest::addColumn<qint64>("msLeft");
        QTest::addColumn<int>("shown");
        QTest::newRow("the page's start") << Timeline::onScreenMs(5) << 5;
        QTest::newRow("a ms into it") << Timeline::onScreenMs(5) - 1 << 5;
        QTest::newRow("one second in") << 5000LL << 4;
        QTest::newRow("its last second") << 1000LL << 0;
        QTest::newRow("the cut") << 0LL << 0;
        QTest::newRow("negative seconds make one second") << Timeline::onScreenMs(-3) << 0;
    }
    void secondsShown() {
        QFETCH(qint64, msLeft);
        QFETCH(int, shown);
        QCOMPARE(Timeline::secondsShown(msLeft), shown);
    }

    // Pairs of readings (wall, monotonic) a beat apart; how the last is
    // taken.
    void clockMap_data() {
        QTest::addColumn<qint64>("wall");  // the second pair's wall reading after the first's
        QTest::addColumn<qint64>("mono");  // and its monotonic reading
        QTest::addColumn<int>("taken");
        QTest::addColumn<qint64>("drift");
        using T = ClockMap::Taken;
        QTest::newRow("in step") << 5000LL << 5000LL << int(T::Followed) << 0LL;
        QTest::newRow("slewed ahead") << 5030LL << 5000LL << int(T::Followed) << 30LL;
        QTest::newRow("slewed behind, at the limit") << 4950LL << 5000LL << int(T::Followed) << -50LL;
        QTest::newRow("a step ahead just past it") << 5051LL << 5000LL << int(T::Stepped) << 51LL;
        QTest::newRow("set back two seconds") << 3000LL << 5000LL << int(T::Stepped) << -2000LL;
        QTest::newRow("the monotonic clock went back: from anew") << 5000LL << -1LL << int(T::First) << 0LL;
    }
    void clockMap() {
        QFETCH(qint64, wall);
        QFETCH(qint64, mono);
        QFETCH(int, taken);
        QFETCH(qint64, drift);
        ClockMap map;
        QCOMPARE(map.take(kS, 700), ClockMap::Taken::First);
        QCOMPARE(int(map.take(kS + wall, 700 + mono)), taken);
        QCOMPARE(map.lastDrift(), drift);
        // The mapping is the last pair's.
        QCOMPARE(map.wallAt(700 + mono), kS + wall);
        QCOMPARE(map.wallAt(700 + mono + 1234), kS + wall + 1234);
    }

    // The wall clock steps 3 s ahead in the middle of a page: until the next
    // beat the cut stays where the monotonic clock has it, so the page is
    // not cut short; the beat sees the step and the cut is aimed again.
    // The group's pages out of a screen's list: those for the group, in id
    // order whatever the list's order, each with its list row.
    void groupPages() {
        const grouprun::Pages p =
            grouprun::pagesOf({{30, 4, true}, {10, 2, true}, {20, 9, false}, {40, 0, true}});
        QCOMPARE(p.pages, (QList<Timeline::Page>{{10, 3000}, {30, 5000}, {40, 1000}}));
        QCOMPARE(p.rows, (QList<int>{1, 0, 3}));
    }

    // What the window shows of the run at an instant: the list's row on
    // (pages 10, 30 and 40 at rows 1, 0 and 3), the countdown, whether it
    // counts, and the row to prepare (none when nothing cuts or the cut
    // ends the run; past the last page, the first).
    void groupView_data() {
        QTest::addColumn<int>("op");  // 0 begin on page 0, 1 paused at +500, 2 begin on the last, 3 ended
        QTest::addColumn<qint64>("at");
        QTest::addColumn<QString>("view");  // row seconds passes counting/paused/ended next
        QTest::newRow("first page, full time") << 0 << 0LL << "1 2 1 counting 0";
        QTest::newRow("a millisecond into it") << 0 << 1LL << "1 2 1 counting 0";
        QTest::newRow("its last second") << 0 << 2999LL << "1 0 1 counting 0";
        QTest::newRow("the second page") << 0 << 3000LL << "0 4 1 counting 3";
        QTest::newRow("the last page: the first comes next") << 0 << 8000LL << "3 0 1 counting 1";
        QTest::newRow("the first page again, the run's last") << 0 << 9000LL << "1 2 0 counting -1";
        QTest::newRow("its last millisecond") << 0 << 11999LL << "1 0 0 counting -1";
        QTest::newRow("ended") << 0 << 12000LL << "1 0 0 ended -1";
        QTest::newRow("before the start") << 0 << -700LL << "1 2 1 counting 0";
        QTest::newRow("paused: nothing prepared") << 1 << 4000LL << "1 2 1 paused -1";
        QTest::newRow("begun on the last row") << 2 << 0LL << "3 0 1 counting 1";
        QTest::newRow("ended before it began") << 3 << 0LL << "1 0 0 ended -1";
    }
    void groupView() {
        QFETCH(int, op);
        QFETCH(qint64, at);
        QFETCH(QString, view);
        const grouprun::Pages p =
            grouprun::pagesOf({{30, 4, true}, {10, 2, true}, {20, 9, false}, {40, 0, true}});
        Timeline t = Timeline::begin(p.pages, op == 2 ? 2 : 0, 1, kS);
        if (op == 1) t = t.pause(kS + 500);
        if (op == 3) t = Timeline(p.pages, Timeline::Row{kS, std::nullopt, 10, 0, -1});
        const grouprun::View v = grouprun::viewOf(p, t.at(kS + at));
        const QString state = v.ended ? "ended" : v.paused ? "paused" : v.counting ? "counting" : "stopped";
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(v.row)
                     .arg(v.seconds)
                     .arg(v.passesLeft)
                     .arg(state)
                     .arg(v.nextRow),
                 view);
    }
    void groupViewIdle() {
        const grouprun::View v = grouprun::viewOf(grouprun::pagesOf({{1, 2, true}}), Timeline().at(kS));
        QCOMPARE(v.row, -1);
        QVERIFY(!v.counting);
    }

    void aStepIsTakenUpAtTheNextBeat() {
        const Timeline run = Timeline::begin(pagesOf(kThree), 0, 2, kS);
        ClockMap map;
        qint64 mono = 100000;
        map.take(kS + 1000, mono);
        const qint64 cut = run.at(map.wallAt(mono)).nextCut;
        QCOMPARE(cut, kS + 5000);
        QCOMPARE(map.msUntil(cut, mono), 4000);

        // 1 s later by the monotonic clock the wall clock reads 3 s more.
        mono += 1000;
        const qint64 wallNow = kS + 2000 + 3000;
        QCOMPARE(run.at(map.wallAt(mono)).page, 0);
        QCOMPARE(map.msUntil(cut, mono), 3000);

        QCOMPARE(map.take(wallNow, mono), ClockMap::Taken::Stepped);
        QCOMPARE(map.lastDrift(), 3000);
        const Timeline::At now = run.at(map.wallAt(mono));
        QCOMPARE(now.page, 1);
        QCOMPARE(now.msLeft, 3000);
        QCOMPARE(map.msUntil(now.nextCut, mono), 3000);
        // A cut whose instant has passed is due at once.
        QCOMPARE(map.msUntil(cut, mono), 0);
    }
};

QTEST_GUILESS_MAIN(TestTimeline)
#include "test_timeline.moc"
