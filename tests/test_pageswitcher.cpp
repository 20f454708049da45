// The page switcher with a stand-in for the engine's view: the test says when
// a page draws, fails, crashes or has its hung renderer ended, so that every
// ordering of those against the switch is run as it is, without an engine.
#include <QApplication>
#include <QtTest>

#include "ui/pageswitcher.h"
#include "ui/pageview.h"

namespace {

const QString kShown = QStringLiteral("http://127.0.0.1:1/shown");
const QString kNext = QStringLiteral("http://127.0.0.1:1/next");
const QString kOther = QStringLiteral("http://127.0.0.1:1/other");
const QString kElsewhere = QStringLiteral("http://127.0.0.1:1/elsewhere");

// A view whose page does what the test tells it. Like the engine, it ends a
// hung renderer when asked and reports the end later; a load sent into the
// renderer being ended, or from within the report of its end, fails with
// the engine's empty cause once that report has returned. It can be held;
// released, it is live when the test says it has drawn (goLive).
class FakeView : public PageView {
public:
    explicit FakeView(QWidget* area) : PageView(nullptr), id(++made), m_widget(new QWidget(area)) { ++alive; }
    ~FakeView() override {
        --alive;
        delete m_widget;
    }

    QWidget* widget() const override { return m_widget; }
    bool endIfUnresponsive() override {
        if (hung && !m_ending) m_ending = true;
        return m_ending;
    }
    void setLoadTimeout(int) override {}
    void setOnScreen(bool on) override { onScreen = on; }
    double zoomFactor() const override { return 1; }
    void setZoomFactor(double) override {}
    QUrl pageUrl() const override { return loads.isEmpty() ? QUrl() : loads.last(); }

    void draw(int level) { reportDrawn(level); }
    void fail() { emit failed(QStringLiteral("The server answered with the error 500."), false); }
    void crash() { emit failed(QStringLiteral("The page's renderer ended unexpectedly."), true); }
    // The hung renderer's end, as the engine reports it.
    void endRenderer() {
        QVERIFY(m_ending);
        m_ending = false;
        hung = false;
        m_reporting = true;
        emit rendererGone();
        m_reporting = false;
        if (std::exchange(m_doomed, false))
            emit failed(QStringLiteral("The page could not be loaded ()."), false);
    }
    bool ending() const { return m_ending; }
    void goLive() { reportLive(); }
    // The page goes to another document by itself (a refresh of its own).
    void navigateItself() { drawingRestarts(); }

    static int alive;
    static int made;
    static int released;  // by all views
    const int id;         // views are told apart by it: a new one may take a dropped one's address
    bool hung = false;
    bool onScreen = false;
    QList<QUrl> loads;
    int holds = 0;
    int releases = 0;
    QElapsedTimer sinceRelease;

protected:
    void startLoad(const QUrl& url) override {
        loads << url;
        drawingRestarts();
        if (m_ending || m_reporting) m_doomed = true;
    }
    void startCard(const QString&, const QString&) override { drawingRestarts(); }
    bool startHold() override {
        ++holds;
        return true;
    }
    void startRelease() override {
        ++releases;
        ++released;
        sinceRelease.start();
    }

private:
    QWidget* m_widget;
    bool m_ending = false;
    bool m_reporting = false;
    bool m_doomed = false;
};
int FakeView::alive = 0;
int FakeView::made = 0;
int FakeView::released = 0;

// A switcher over fake views in an area of its own, showing kShown, with a
// lead of 3 s and pages of 5 s.
struct Bench {
    QWidget area;
    QList<FakeView*> made;
    PageSwitcher switcher{&area, [this]() -> PageView* {
                              auto* v = new FakeView(&area);
                              made << v;
                              return v;
                          }};

    Bench() {
        switcher.setLead(3);
        switcher.setPageTime(5, 3);
        switcher.loadInPlace(kShown, QUrl(kShown));
        front()->draw(2);
    }
    FakeView* front() const { return static_cast<FakeView*>(switcher.front()); }
    FakeView* next() const { return static_cast<FakeView*>(switcher.next()); }
    // The countdown from 4 s down to `secondsLeft`, one tick each.
    void countDownTo(const QString& url, int secondsLeft) {
        for (int s = 4; s >= secondsLeft; --s) {
            switcher.prepare(url, s);
            // A second before the lead: the view is made half a second
            // later, between two ticks.
            if (s == 4) QTRY_VERIFY(switcher.spare());
        }
    }
};

void act(FakeView* view, const QString& what) {
    if (what == "draw")
        view->draw(1);
    else if (what == "fail")
        view->fail();
    else if (what == "crash")
        view->crash();
}

}  // namespace

class TestPageSwitcher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qRegisterMetaType<PageView*>();
        QVERIFY(FakeView::alive == 0);
    }

    // The page prepared within the lead, then the switch to it (or, in the
    // last rows, elsewhere or to another page prepared after it): what is on
    // screen once the switch has settled, and that nothing else outlives it.
    void switchToPrepared_data() {
        QTest::addColumn<QString>("before");  // what the prepared page does before the switch
        QTest::addColumn<QString>("how");     // switch, elsewhere, second preload
        QTest::addColumn<bool>("waits");      // the cut waits for a frame
        QTest::addColumn<QString>("after");   // what it does after the switch
        QTest::addColumn<QString>("shown");   // on screen in the end
        QTest::addColumn<bool>("card");       // its card
        QTest::addColumn<bool>("crashed");    // standing for a renderer that died
        QTest::addColumn<bool>("sameView");   // in the view it was prepared in
        QTest::newRow("draws at once") << "draw"
                                       << "switch" << false << "" << kNext << false << false << true;
        QTest::newRow("draws late") << ""
                                    << "switch" << true << "draw" << kNext << false << false << true;
        QTest::newRow("never draws: cut at the load timeout")
            << ""
            << "switch" << true << "" << kNext << false << false << true;
        QTest::newRow("fails while prepared: its card, from a fresh view")
            << "fail"
            << "switch" << false << "" << kNext << true << false << false;
        QTest::newRow("crashes while prepared") << "crash"
                                                << "switch" << false << "" << kNext << true << true << false;
        QTest::newRow("fails after the switch, before its frame")
            << ""
            << "switch" << true << "fail" << kNext << true << false << false;
        QTest::newRow("a Navigate elsewhere while preparing")
            << ""
            << "elsewhere" << false << "" << kElsewhere << false << false << false;
        QTest::newRow("a second Preload drops the first")
            << ""
            << "second preload" << false << "" << kOther << false << false << true;
    }
    void switchToPrepared() {
        QFETCH(QString, before);
        QFETCH(QString, how);
        QFETCH(bool, waits);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        QFETCH(bool, card);
        QFETCH(bool, crashed);
        QFETCH(bool, sameView);
        {
            Bench b;
            b.switcher.setLoadTimeout(300);
            const int left = b.front()->id;
            b.countDownTo(kNext, 3);
            QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Preparing);
            QCOMPARE(b.switcher.preparedAddress(), kNext);
            QVERIFY(b.next());
            int prepared = b.next()->id;
            QVERIFY(!b.switcher.spare());  // the view made ahead was taken
            QCOMPARE(b.next()->loads, QList<QUrl>{QUrl(kNext)});
            act(b.next(), before);
            if (before == "fail" || before == "crash") {
                QTRY_VERIFY(b.next()->id != prepared);
                QVERIFY(b.next()->cardShown);
                b.next()->draw(1);
            }
            // The frame has had the time to reach the view.
            QTest::qWait(2 * PageSwitcher::kCutSettleMs);
            if (how == "elsewhere") {
                // What WebBrowser::Navigate does for an address not prepared.
                QVERIFY(!b.switcher.preparedFor(kElsewhere));
                b.switcher.dropPreparation();
                b.switcher.loadInPlace(kElsewhere, QUrl(kElsewhere));
                QVERIFY(!b.switcher.next());
                QCOMPARE(b.front()->id, left);
                QCOMPARE(b.front()->loads.last(), QUrl(kElsewhere));
            } else {
                QString to = kNext;
                if (how == "second preload") {
                    b.switcher.prepare(kOther, 2);
                    QVERIFY(!b.switcher.preparedFor(kNext));
                    QCOMPARE(b.switcher.preparedAddress(), kOther);
                    prepared = b.next()->id;
                    b.next()->draw(1);
                    QTest::qWait(2 * PageSwitcher::kCutSettleMs);
                    to = kOther;
                }
                QVERIFY(b.switcher.preparedFor(to));
                b.switcher.switchToPrepared();
                QCOMPARE(b.switcher.phase() == PageSwitcher::Phase::CutPending, waits);
                if (waits) {
                    // Nothing more is prepared while the cut waits.
                    b.switcher.prepare(kOther, 3);
                    QCOMPARE(b.switcher.preparedAddress(), QString());
                    act(b.next(), after);
                }
                QTRY_COMPARE_WITH_TIMEOUT(b.switcher.phase(), PageSwitcher::Phase::Showing, 5000);
                QVERIFY(b.front()->id != left);
            }
            QCOMPARE(b.front()->location, shown);
            QCOMPARE(b.front()->cardShown, card);
            QCOMPARE(b.front()->crashed, crashed);
            QCOMPARE(b.front()->id == prepared, sameView);
            QVERIFY(b.front()->onScreen);
            QCOMPARE(b.area.focusProxy(), b.front()->widget());
            // The page left is dropped under the new one a moment later; what
            // was prepared and not shown at once.
            QTRY_COMPARE(b.switcher.dropping(), 0);
            QTRY_COMPARE(FakeView::alive, 1 + (b.switcher.next() ? 1 : 0) + (b.switcher.spare() ? 1 : 0));
        }
        QCOMPARE(FakeView::alive, 0);
    }

    // A prepared page that has drawn all of itself is held until
    // kReleaseAheadMs before its cut (a second after the countdown's last
    // second), and runs again then; not when that is nearer than
    // kHoldAtLeastMs beyond the release, nor when its cut is not known
    // (preload()). Live at its switch, it is cut to at once.
    void heldUntilItsCut_data() {
        QTest::addColumn<int>("secondsLeft");  // at the last tick; -1: preload() only
        QTest::addColumn<int>("drawAfterMs");  // it draws all of itself this long after the tick
        QTest::addColumn<bool>("held");
        QTest::newRow("drawn 2 s before its cut: held") << 1 << 0 << true;
        QTest::newRow("drawn 0.9 s before its cut: not held") << 0 << 100 << false;
        QTest::newRow("its cut not known: not held") << -1 << 0 << false;
    }
    void heldUntilItsCut() {
        QFETCH(int, secondsLeft);
        QFETCH(int, drawAfterMs);
        QFETCH(bool, held);
        Bench b;
        if (secondsLeft < 0)
            b.switcher.preload(kNext);
        else
            b.countDownTo(kNext, secondsLeft);
        QElapsedTimer clock;
        clock.start();
        FakeView* view = b.next();
        QVERIFY(view);
        QTest::qWait(drawAfterMs);
        view->draw(2);
        QCOMPARE(view->held(), held);
        QCOMPARE(view->holds, held ? 1 : 0);
        if (held) {
            QCOMPARE(view->sinceLive(), -1);
            // Released once, kReleaseAheadMs before its cut (a coarse timer
            // fires up to 5 % early, and this one may be late on a busy
            // machine).
            const qint64 cut = (secondsLeft + 1) * 1000;
            QTRY_VERIFY_WITH_TIMEOUT(!view->held(), 2 * int(cut));
            const qint64 released = clock.elapsed() - view->sinceRelease.elapsed();
            const qint64 due = cut - PageSwitcher::kReleaseAheadMs;
            QVERIFY2(released >= due - due / 20 && released < due + 250,
                     qPrintable(QString::number(released)));
            QCOMPARE(view->releases, 1);
            // Running, and live once it has drawn.
            QCOMPARE(view->sinceLive(), -1);
            view->goLive();
            QVERIFY(view->sinceLive() >= 0);
        }
        // Its frame has had the time to reach the view.
        QTest::qWait(2 * PageSwitcher::kCutSettleMs);
        QVERIFY(!view->held());
        b.switcher.switchToPrepared();
        QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
        QCOMPARE(b.front(), view);
        QCOMPARE(view->releases, held ? 1 : 0);
    }

    // The switch to a page held (or released and not live yet) releases it
    // and waits for a frame drawn since: the one it drew before it was held
    // is a picture of then. A new document of its own is live from its first
    // frame. Never live, it is cut to at the load timeout.
    void switchWhileHeld_data() {
        QTest::addColumn<bool>("afterRelease");  // switched once it was released at its time
        QTest::addColumn<QString>("then");       // live, loads anew (and draws), or nothing
        QTest::newRow("switched while held") << false << "live";
        QTest::newRow("switched after its release, before it is live") << true << "live";
        QTest::newRow("loads anew after its release, before it is live") << true << "loads anew";
        QTest::newRow("never live: cut at the load timeout") << false << "";
    }
    void switchWhileHeld() {
        QFETCH(bool, afterRelease);
        QFETCH(QString, then);
        Bench b;
        b.switcher.setLoadTimeout(3000);
        b.countDownTo(kNext, 1);
        FakeView* view = b.next();
        view->draw(2);
        QVERIFY(view->held());
        if (afterRelease) QTRY_VERIFY_WITH_TIMEOUT(!view->held(), 4000);
        // The frame it drew long since reached the view.
        QTest::qWait(2 * PageSwitcher::kCutSettleMs);
        b.switcher.switchToPrepared();
        QVERIFY(!view->held());
        QCOMPARE(view->releases, 1);
        QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::CutPending);
        QTest::qWait(4 * PageSwitcher::kCutSettleMs);
        QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::CutPending);
        if (then == "live") {
            view->goLive();
        } else if (then == "loads anew") {
            view->navigateItself();
            view->draw(1);
        }
        // Well before the load timeout, unless it never shows a frame of now.
        QTRY_COMPARE_WITH_TIMEOUT(b.switcher.phase(), PageSwitcher::Phase::Showing,
                                  then.isEmpty() ? 6000 : 1500);
        QCOMPARE(b.front(), view);
        QVERIFY(view->onScreen);
        QCOMPARE(view->releases, 1);
        QVERIFY(!view->held());
    }

    // A page dropped while held goes as it is, never run again; the page
    // prepared in its place has a release time of its own.
    void dropWhileHeld_data() {
        QTest::addColumn<bool>("another");  // another page prepared in its place
        QTest::newRow("dropped") << false;
        QTest::newRow("another page prepared") << true;
    }
    void dropWhileHeld() {
        QFETCH(bool, another);
        {
            Bench b;
            b.countDownTo(kNext, 1);
            QElapsedTimer clock;
            clock.start();
            FakeView* view = b.next();
            view->draw(2);
            QVERIFY(view->held());
            const int id = view->id;
            const int releasedBefore = FakeView::released;
            if (another)
                b.switcher.prepare(kOther, 2);
            else
                b.switcher.dropPreparation();
            QCOMPARE(FakeView::released, releasedBefore);
            QCOMPARE(FakeView::alive, 1 + (b.next() ? 1 : 0) + (b.switcher.spare() ? 1 : 0));
            if (!another) {
                QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
                QVERIFY(!b.next());
                // Its release time passes with nothing to release.
                QTest::qWait(2000);
                QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
            } else {
                FakeView* other = b.next();
                QVERIFY(other && other->id != id);
                other->draw(2);
                QVERIFY(other->held());
                // Past the first page's release time, before its own.
                QTest::qWait(int(2000 - clock.elapsed()));
                QVERIFY(other->held());
                QTRY_VERIFY_WITH_TIMEOUT(!other->held(), 3000);
                other->goLive();
                QTest::qWait(2 * PageSwitcher::kCutSettleMs);
                b.switcher.switchToPrepared();
                QCOMPARE(b.front(), other);
                QCOMPARE(other->releases, 1);
            }
        }
        QCOMPARE(FakeView::alive, 0);
    }

    // When the views are made: with pages longer than the lead and a second,
    // one a second before the lead, half a second after being asked (between
    // two ticks); with pages no longer, one kept ready, made again half a
    // second after it was taken; none with one page, or without a lead.
    void viewsMadeAhead_data() {
        QTest::addColumn<int>("lead");
        QTest::addColumn<int>("pageTime");
        QTest::addColumn<int>("pages");
        QTest::addColumn<bool>("keepsReady");
        QTest::newRow("pages longer than the lead") << 3 << 5 << 3 << false;
        QTest::newRow("pages of the lead and a second") << 3 << 4 << 3 << true;
        QTest::newRow("pages shorter than the lead") << 3 << 1 << 3 << true;
        QTest::newRow("one page") << 3 << 1 << 1 << false;
        QTest::newRow("no lead: in place") << 0 << 1 << 3 << false;
    }
    void viewsMadeAhead() {
        QFETCH(int, lead);
        QFETCH(int, pageTime);
        QFETCH(int, pages);
        QFETCH(bool, keepsReady);
        Bench b;
        b.switcher.setLead(lead);
        b.switcher.setPageTime(pageTime, pages);
        QCOMPARE(b.switcher.keepsReady(), keepsReady);
        if (keepsReady) {
            QVERIFY(!b.switcher.spare());
            QTRY_VERIFY(b.switcher.spare());
            FakeView* spare = static_cast<FakeView*>(b.switcher.spare());
            b.switcher.prepare(kNext, std::min(pageTime, lead));
            QCOMPARE(b.next(), spare);
            QVERIFY(!b.switcher.spare());
            QTRY_VERIFY(b.switcher.spare());
            return;
        }
        b.switcher.prepare(kNext, lead + 2);
        b.switcher.prepare(kNext, lead + 1);
        const int made = b.made.size();
        if (lead == 0) {
            b.switcher.prepare(kNext, 0);
            QTest::qWait(2 * PageSwitcher::kViewDelayMs);
            QCOMPARE(b.made.size(), made);
            QCOMPARE(b.switcher.preparedAddress(), QString());
            return;
        }
        QVERIFY(!b.switcher.spare());
        QTRY_VERIFY(b.switcher.spare());
        QCOMPARE(b.made.size(), made + 1);
        b.switcher.prepare(kNext, lead);
        QCOMPARE(b.made.size(), made + 1);
        QCOMPARE(b.next(), b.made.last());
    }

    // Standing still: the picture of the page on screen over it, the next
    // page loaded in its place (no second view), and then the cut, a drop
    // (the page that stood still comes back), a failure under the picture
    // (its card at its turn, not before), or a page sent elsewhere meanwhile.
    void standingStill_data() {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("fresh");         // the page loads in a fresh view under the picture
        QTest::addColumn<QString>("shown");      // on screen in the end
        QTest::addColumn<QList<QUrl>>("loads");  // of the view it loads in, after kShown
        QTest::addColumn<bool>("cutDone");
        for (bool fresh : {false, true}) {
            const char* in = fresh ? ", in a fresh view" : ", in place";
            QTest::addRow("cut%s", in) << "switch" << fresh << kNext << QList<QUrl>{QUrl(kNext)} << true;
            QTest::addRow("dropped: back to the page that stood still%s", in)
                << "drop" << fresh << kShown << QList<QUrl>{QUrl(kNext), QUrl(kShown)} << false;
            QTest::addRow("fails under the picture: its card at the cut%s", in)
                << "fail" << fresh << kNext << QList<QUrl>{QUrl(kNext)} << true;
            QTest::addRow("sent elsewhere meanwhile%s", in)
                << "elsewhere" << fresh << kElsewhere << QList<QUrl>{QUrl(kNext), QUrl(kElsewhere)} << false;
        }
    }
    void standingStill() {
        QFETCH(QString, then);
        QFETCH(bool, fresh);
        QFETCH(QString, shown);
        QFETCH(QList<QUrl>, loads);
        QFETCH(bool, cutDone);
        {
            Bench b;
            b.switcher.setStill(true);
            b.switcher.setFreshEvery(fresh ? 1 : 0);
            QSignalSpy cuts(&b.switcher, &PageSwitcher::cutDone);
            QSignalSpy failures(&b.switcher, &PageSwitcher::frontFailed);
            FakeView* was = b.front();
            auto* picture = b.area.findChild<QWidget*>(QStringLiteral("StillPicture"));
            QVERIFY(!picture);
            // Its first turn: no draw time known, so from the whole lead.
            b.switcher.prepare(kNext, 4);
            QVERIFY(!b.switcher.spare());
            QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
            b.switcher.prepare(kNext, 3);
            QTRY_COMPARE(b.switcher.phase(), PageSwitcher::Phase::Preparing);
            picture = b.area.findChild<QWidget*>(QStringLiteral("StillPicture"));
            QVERIFY(picture && picture->isVisibleTo(&b.area));
            QVERIFY(b.switcher.stillShown());
            FakeView* view = b.front();
            QVERIFY(!b.next());
            QCOMPARE(b.made.size(), fresh ? 2 : 1);
            QCOMPARE(view == was, !fresh);
            // The picture stands over the view the page loads in (the last
            // child is the topmost).
            QVERIFY(b.area.children().indexOf(picture) > b.area.children().indexOf(view->widget()));
            QCOMPARE(view->loads.mid(fresh ? 0 : 1, 1), QList<QUrl>{QUrl(kNext)});
            QCOMPARE(b.switcher.preparedFor(kNext), view);
            QVERIFY(!view->onScreen);  // asked how far it has drawn
            // The view the picture was taken of goes a moment later.
            QTRY_COMPARE(FakeView::alive, 1);
            if (then == "fail") {
                view->fail();
                QVERIFY(view->cardShown);
                QCOMPARE(failures.count(), 0);
            }
            view->draw(then == "fail" ? 1 : 2);
            QTest::qWait(2 * PageSwitcher::kCutSettleMs);
            if (then == "switch" || then == "fail") {
                // Under the picture it is never held: cut to at once.
                QCOMPARE(view->holds, 0);
                b.switcher.switchToPrepared();
            } else if (then == "drop") {
                b.switcher.dropPreparation();
            } else {
                // What WebBrowser::Navigate does for an address not prepared.
                b.switcher.dropPreparation();
                b.switcher.loadInPlace(kElsewhere, QUrl(kElsewhere));
            }
            QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
            QVERIFY(!b.switcher.stillShown());
            QVERIFY(!picture->isVisibleTo(&b.area));
            QCOMPARE(b.front(), view);
            QVERIFY(view->onScreen);
            QCOMPARE(b.area.focusProxy(), view->widget());
            QCOMPARE(view->location, shown);
            QCOMPARE(view->cardShown, then == "fail");
            QCOMPARE(cuts.count(), cutDone ? 1 : 0);
            QCOMPARE(failures.count(), 0);
            QCOMPARE(FakeView::alive, 1);
            const QList<QUrl> after = view->loads.mid(fresh ? 0 : 1);
            // A drop before `elsewhere` brings back kShown first, replaced at once.
            if (then == "elsewhere")
                QCOMPARE(after.last(), QUrl(kElsewhere));
            else
                QCOMPARE(after, loads);
        }
        QCOMPARE(FakeView::alive, 0);
    }

    // Standing still with a fresh view every few pages: the others load in
    // place, in the view on screen.
    void stillFreshEvery() {
        Bench b;
        b.switcher.setStill(true);
        b.switcher.setFreshEvery(3);
        QList<FakeView*> loadedIn;
        for (int turn = 0; turn < 6; ++turn) {
            const QString url = turn % 2 ? kShown : kNext;
            // At the countdown's last second: from its draw time, 0.7 s on.
            b.switcher.prepare(url, 0);
            QTRY_COMPARE(b.switcher.phase(), PageSwitcher::Phase::Preparing);
            FakeView* view = b.front();
            QCOMPARE(view->loads.last(), QUrl(url));
            loadedIn << view;
            view->draw(2);
            QTest::qWait(2 * PageSwitcher::kCutSettleMs);
            b.switcher.switchToPrepared();
            QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
            QCOMPARE(b.front(), view);
        }
        QCOMPARE(b.made.size(), 3);
        const QList<FakeView*> expected{b.made[0], b.made[0], b.made[1], b.made[1], b.made[1], b.made[2]};
        QCOMPARE(loadedIn, expected);
        QTRY_COMPARE(FakeView::alive, 1);
    }

    // Standing still, a page's preparation begins as long before its cut as
    // it took to draw at its last turn, a quarter more and kStillMarginMs;
    // never before its lead.
    void stillFromLastDrawTime() {
        Bench b;
        b.switcher.setStill(true);
        FakeView* view = b.front();
        b.switcher.prepare(kNext, 3);
        QTRY_COMPARE(b.switcher.phase(), PageSwitcher::Phase::Preparing);
        QTest::qWait(200);
        view->draw(2);
        const qint64 took = b.switcher.drawTime(kNext);
        QVERIFY2(took >= 200 && took < 1000, qPrintable(QString::number(took)));
        QTest::qWait(2 * PageSwitcher::kCutSettleMs);
        b.switcher.switchToPrepared();
        QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
        b.switcher.loadInPlace(kShown, QUrl(kShown));
        view->draw(2);

        // Its next turn, at the countdown's last second: the cut in 1 s.
        const qsizetype loads = view->loads.size();
        QElapsedTimer clock;
        clock.start();
        b.switcher.prepare(kNext, 0);
        QCOMPARE(b.switcher.phase(), PageSwitcher::Phase::Showing);
        QTRY_COMPARE(b.switcher.phase(), PageSwitcher::Phase::Preparing);
        const qint64 began = clock.elapsed();
        const qint64 ahead = took + took / 4 + PageSwitcher::kStillMarginMs;
        // A timer may fire a little early (5 %), never late by much here.
        QVERIFY2(began >= (1000 - ahead) * 95 / 100 && began < 1000 - ahead + 400,
                 qPrintable(
                     QStringLiteral("began %1 ms before the cut, %2 expected").arg(1000 - began).arg(ahead)));
        QCOMPARE(view->loads.size(), loads + 1);
        QCOMPARE(view->loads.last(), QUrl(kNext));
    }

    // The page on screen hung: the next page of its site, loaded in place,
    // waits for the hung renderer's end to be handled, and is loaded once,
    // after it, whenever the engine reports it; a load sent before would
    // fail with the end and show a card without a cause.
    void loadInPlaceAfterHungRenderer_data() {
        QTest::addColumn<int>("endAfterMs");  // -1: never reported
        QTest::newRow("the end reported at once") << 0;
        QTest::newRow("the end reported after 700 ms") << 700;
        QTest::newRow("the end never reported") << -1;
    }
    void loadInPlaceAfterHungRenderer() {
        QFETCH(int, endAfterMs);
        Bench b;
        b.switcher.setLead(0);
        FakeView* view = b.front();
        view->hung = true;
        const qsizetype before = view->loads.size();
        b.switcher.loadInPlace(kNext, QUrl(kNext));
        QVERIFY(view->ending());
        QVERIFY(b.switcher.waitsForRendererEnd());
        QCOMPARE(view->loads.size(), before);
        if (endAfterMs >= 0) {
            QTest::qWait(endAfterMs);
            QCOMPARE(view->loads.size(), before);
            view->endRenderer();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!b.switcher.waitsForRendererEnd(),
                                 2 * PageSwitcher::kRendererEndChecks * PageSwitcher::kRendererEndCheckMs);
        QCOMPARE(view->loads.size(), before + 1);
        QCOMPARE(view->loads.last(), QUrl(kNext));
        QCOMPARE(b.front(), view);
        QCOMPARE(view->location, kNext);
        QVERIFY2(!view->cardShown, qPrintable(view->cardCause));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestPageSwitcher test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_pageswitcher.moc"
