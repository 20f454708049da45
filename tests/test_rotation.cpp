// The rotation engine and the run control, driven tick by tick: a tick is a
// call of the timer's handler.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>
#include <cstdio>

#include "app/control.h"
#include "app/form1.h"
#include "app/presentation.h"
#include "rotation/nextpage.h"
#include "store/connection.h"
#include "store/optionstable.h"
#include "store/recordset.h"
#include "tests/fixture.h"
#include "tests/testenv.h"
#include "ui/datagrid.h"
#include "ui/msgbox.h"
#include "ui/systray.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

namespace {

const QString kPrompt = "Please click start, operate program.";
const QString kNotice = "The task have been finished.";

database::Defaults run(int pages, int cycles, int switching, int mode = 1) {
    database::Defaults d = listOf(pages);
    d.mode = mode;
    d.cycles = cycles;
    d.switching = switching;
    return d;
}

// The pages the browser was sent to after the first `skip` navigations, as
// 1-based page numbers.
QList<int> visited(const Form1& f, int skip) {
    QList<int> out;
    const QStringList nav = f.WebBrowser1->navigations();
    for (int i = skip; i < nav.size(); ++i) out << pageNumber(nav[i]);
    return out;
}

int notices() {
    int n = 0;
    for (const auto& r : msgbox::shown()) n += r.prompt == kNotice;
    return n;
}

// Ticks Timer1 while it is on, up to a limit; returns the tick on which the
// notice came (0 when none did).
int tickUntilNotice(Form1& f, int limit) {
    for (int t = 1; t <= limit; ++t) {
        if (!f.Timer1->isTicking()) return 0;
        const int before = notices();
        f.Timer1_Tick();
        if (notices() > before) return t;
    }
    return 0;
}

// The warnings of one logging category while it lives.
class Warnings {
public:
    explicit Warnings(const char* category) {
        s_category = category;
        s_seen.clear();
        m_previous = qInstallMessageHandler(&Warnings::handle);
    }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    QStringList seen() const { return s_seen; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtWarningMsg && context.category && s_category == context.category) s_seen << text;
    }
    static inline QByteArray s_category;
    static inline QStringList s_seen;
    QtMessageHandler m_previous;
};

// Gives pages options through a connection of its own, as zentrovactl page
// would: "2:seconds=3;zoom=2|4:hours=09:00-10:00" (page numbers 1-based).
// {+N} stands for the clock `at` N seconds later, to the second.
void setOptions(Fixture& fx, QString spec, const QDateTime& at) {
    static const QRegularExpression later(QStringLiteral(R"(\{([+-]\d+)\})"));
    for (auto m = later.match(spec); m.hasMatch(); m = later.match(spec))
        spec.replace(m.capturedStart(), m.capturedLength(),
                     at.addSecs(m.captured(1).toInt()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
    const QList<qint64> ids = fx.ids();
    Connection c;
    c.Open(testConnectionString(fx.dbPath()));
    for (const QString& pageSpec : spec.split('|', Qt::SkipEmptyParts)) {
        const int colon = pageSpec.indexOf(':');
        QList<QPair<pageoptions::Name, QString>> set;
        for (const QString& option : pageSpec.mid(colon + 1).split(';')) {
            const int eq = option.indexOf('=');
            set << qMakePair(*pageoptions::byName(option.left(eq)), option.mid(eq + 1));
        }
        optionstable::change(c, ids.at(pageSpec.left(colon).toInt() - 1), set, {});
    }
}

// A run ticked on a clock of its own, one second a tick: which page came on
// screen at which tick ("2@3": page 2 at tick 3; "card@5": the nothing-on
// card).
class ClockedRun {
public:
    ClockedRun(Form1& f, const QDateTime& start) : m_f(f), m_now(start) {
        f.clock = [this] { return m_now; };
        QObject::connect(f.WebBrowser1, &WebBrowser::shownChanged, &m_context, [this](const QString& a) {
            m_seen << (a == WebBrowser::nothingOnAddress() ? QStringLiteral("card")
                                                           : QString::number(pageNumber(a))) +
                          '@' + QString::number(m_tick);
        });
    }
    void tick() {
        ++m_tick;
        m_now = m_now.addSecs(1);
        m_f.Timer1_Tick();
    }
    QString seen() const { return m_seen.join(' '); }
    QDateTime now() const { return m_now; }

private:
    Form1& m_f;
    QDateTime m_now;
    int m_tick = 0;
    QStringList m_seen;
    QObject m_context;
};

}  // namespace

class TestRotation : public QObject {
    Q_OBJECT
    std::optional<TestEnvironment> env;  // each test's switches, put back after it

private slots:
    void init() {
        env.emplace();
        env->tray(true);
    }
    void cleanup() { env.reset(); }

    void countdownDisplay_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("display");
        QTest::newRow("0") << 0 << "00:00:00";
        QTest::newRow("5") << 5 << "00:00:05";
        QTest::newRow("59") << 59 << "00:00:59";
        QTest::newRow("100") << 100 << "00:01:40";
        QTest::newRow("6000") << 6000 << "01:40:00";
        QTest::newRow("32767") << 32767 << "09:06:07";
        QTest::newRow("negative") << -5 << "00:00:00";
    }
    void countdownDisplay() {
        QFETCH(int, seconds);
        QFETCH(QString, display);
        Countdown c;
        c.setSeconds(seconds);
        QCOMPARE(c.display(), display);
        c.takeSecond();
        QCOMPARE(c.seconds(), std::max(0, std::max(0, seconds) - 1));
    }

    // A run from Start to the notice: which pages are shown, in order, and on
    // which tick the notice comes.
    void runToTheNotice_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("switching");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QList<int>>("shown");
        QTest::addColumn<int>("noticeTick");
        // One page: each end wraps onto itself (no new load) and counts a pass.
        QTest::newRow("one page, cycle 3") << 1 << 3 << 1 << 0 << QList<int>{} << 8;
        QTest::newRow("three pages, cycle 1") << 3 << 1 << 1 << 0 << QList<int>{2, 3, 1} << 8;
        QTest::newRow("three pages, cycle 2, 2 s") << 3 << 2 << 2 << 0 << QList<int>{2, 3, 1, 2, 3, 1} << 21;
        QTest::newRow("cycle 0 ends at once") << 3 << 0 << 1 << 0 << QList<int>{} << 2;
        // Started on page 2: the first pass is short.
        QTest::newRow("started on page 2") << 3 << 1 << 1 << 1 << QList<int>{3, 1} << 6;
        QTest::newRow("switching time 0") << 2 << 1 << 0 << 0 << QList<int>{2, 1} << 3;
    }
    void runToTheNotice() {
        QFETCH(int, pages);
        QFETCH(int, cycles);
        QFETCH(int, switching);
        QFETCH(int, startRow);
        QFETCH(QList<int>, shown);
        QFETCH(int, noticeTick);
        Fixture fx(run(pages, cycles, switching));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        for (int i = 0; i < startRow; ++i) f->pages.RS1().MoveNext();  // as a grid click would
        const int skip = f->WebBrowser1->navigations().size();
        f->ShockwaveFlash1_Activate();
        QCOMPARE(f->Label5->text(), QStringLiteral("00:00:%1").arg(switching, 2, 10, QLatin1Char('0')));
        QCOMPARE(tickUntilNotice(*f, 500), noticeTick);
        QCOMPARE(visited(*f, skip), shown);
        // After the notice: style 6, the prompt, clickcount reloaded, the run rests.
        QCOMPARE(msgbox::shown().last().style, 6);
        QCOMPARE(msgbox::shown().last().title, QString("Note！"));
        QCOMPARE(f->Label5->text(), kPrompt);
        QCOMPARE(int(f->clickcount), cycles);
        QVERIFY(!f->Timer1->Enabled());
        QCOMPARE(f->countdown.display(), QString("00:00:00"));
    }

    void everyCountdownEndsOnTheTickAfterZero() {
        Fixture fx(run(2, 5, 3));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        QStringList labels;
        for (int t = 0; t < 5; ++t) {
            f->Timer1_Tick();
            labels << f->Label5->text();
        }
        // 3, 2, 1, 0 shown for one tick each, then the page changes and 3 again.
        QCOMPARE(labels, QStringList({"00:00:02", "00:00:01", "00:00:00", "00:00:03", "00:00:02"}));
        QCOMPARE(visited(*f, 1), QList<int>({2}));
        QCOMPARE(f->tmid, f->pages.lastid);
        QCOMPARE(f->Label1->text(), page(2));
    }

    void tickAfterTheNoticeWithoutStart() {
        Fixture fx(run(3, 1, 1));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        QVERIFY(tickUntilNotice(*f, 100) > 0);
        const int skip = f->WebBrowser1->navigations().size();
        // Stop twice turns Timer1 on again without a start: the next tick beeps,
        // advances and the rotation goes on with the reloaded clickcount.
        f->ShockwaveFlash2_Activate();
        f->ShockwaveFlash2_Activate();
        QVERIFY(f->Timer1->isTicking());
        f->Timer1_Tick();
        QCOMPARE(visited(*f, skip), QList<int>({2}));
        QCOMPARE(f->Label5->text(), QString("00:00:01"));
        QVERIFY(f->Timer1->isTicking());
    }

    void stopStartStop() {
        Fixture fx(run(3, 3, 5));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        f->Timer1_Tick();
        f->ShockwaveFlash2_Activate();  // pauses
        QVERIFY(!f->Timer1->Enabled());
        QCOMPARE(int(f->stopcount), 1);
        QCOMPARE(f->Label5->text(), QString("00:00:04"));  // the time left is kept
        f->ShockwaveFlash1_Activate();                     // starts afresh; stopcount stays
        QVERIFY(f->Timer1->isTicking());
        QCOMPARE(f->Label5->text(), QString("00:00:05"));
        QCOMPARE(int(f->stopcount), 1);
        f->ShockwaveFlash2_Activate();  // does not pause
        QVERIFY(f->Timer1->isTicking());
        QCOMPARE(int(f->stopcount), 0);
        f->ShockwaveFlash2_Activate();  // only a third press pauses
        QVERIFY(!f->Timer1->Enabled());
        QVERIFY(f->Text1->hasFocus() || !f->isVisible());
    }

    // The page that comes after the current one, decided before the switch.
    void nextRow_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("isLast");
        QTest::addColumn<int>("passesLeft");
        QTest::addColumn<int>("next");
        QTest::newRow("middle") << 1 << 3 << false << 2 << 2;
        QTest::newRow("last, passes left") << 2 << 3 << true << 2 << 0;
        QTest::newRow("last, the final pass still wraps") << 2 << 3 << true << 1 << 0;
        QTest::newRow("the run ends with this page") << 1 << 3 << false << 0 << -1;
        QTest::newRow("one page: the switch stays on it") << 0 << 1 << true << 3 << -1;
        QTest::newRow("endless (negative passes)") << 0 << 3 << false << -1 << 1;
        QTest::newRow("no current page") << -1 << 3 << false << 2 << -1;
        QTest::newRow("past the end") << 3 << 3 << false << 2 << -1;
        QTest::newRow("a last row that is not lastid (added meanwhile)") << 2 << 3 << false << 2 << -1;
    }
    void nextRow() {
        QFETCH(int, row);
        QFETCH(int, count);
        QFETCH(bool, isLast);
        QFETCH(int, passesLeft);
        QTEST(nextpage::nextRow(row, count, isLast, passesLeft), "next");
    }

    // With Preload, the page that the switch will show is prepared once the
    // countdown is within the lead (at once when the switching time is
    // shorter), and the switch then goes to exactly that page. Nothing is
    // prepared after the run's last page, nor with Preload=0.
    void preloadsWhatTheSwitchShows_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("switching");
        QTest::addColumn<int>("preload");
        // Per tick: the page being prepared after it (0: none).
        QTest::addColumn<QList<int>>("prepared");
        QTest::addColumn<QList<int>>("shown");
        // Whether an empty view is kept ready: only while every preparation
        // comes at the very switch (a page no longer than the lead).
        QTest::addColumn<bool>("keepsReady");
        // Five ticks count 4 s down to 0, the sixth switches.
        QTest::newRow("lead 3 of 5 s")
            << 3 << 1 << 5 << 3 << QList<int>{0, 2, 2, 2, 2, 0, 0, 3, 3, 3, 3, 0, 0, 1, 1, 1, 1, 0}
            << QList<int>{2, 3, 1} << false;
        QTest::newRow("lead longer than the page")
            << 2 << 2 << 2 << 3 << QList<int>{2, 2, 1, 1, 1, 2, 2, 2, 1, 1, 1, 0} << QList<int>{2, 1, 2, 1}
            << true;
        // The switch stays on the one page: nothing to prepare.
        QTest::newRow("one page") << 1 << 2 << 2 << 1 << QList<int>{0, 0, 0, 0, 0, 0} << QList<int>{}
                                  << false;
        QTest::newRow("off") << 3 << 1 << 2 << 0 << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0}
                             << QList<int>{2, 3, 1} << false;
    }
    void preloadsWhatTheSwitchShows() {
        QFETCH(int, pages);
        QFETCH(int, cycles);
        QFETCH(int, switching);
        QFETCH(int, preload);
        QFETCH(QList<int>, prepared);
        QFETCH(QList<int>, shown);
        Fixture fx(run(pages, cycles, switching));
        QSettings(fx.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Preload", preload);
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        const int skip = f->WebBrowser1->navigations().size();
        f->ShockwaveFlash1_Activate();
        QTEST(f->WebBrowser1->keepsReady(), "keepsReady");
        QList<int> seen;
        QString expectedNext;
        for (int t = 0; t < prepared.size() && f->Timer1->isTicking(); ++t) {
            const int before = f->WebBrowser1->navigations().size();
            const QString waiting = f->WebBrowser1->preloadedAddress();
            f->Timer1_Tick();
            // A switch goes to the page that was being prepared.
            if (f->WebBrowser1->navigations().size() > before && !waiting.isEmpty())
                QCOMPARE(f->WebBrowser1->navigations().last(), waiting);
            seen << pageNumber(f->WebBrowser1->preloadedAddress());
        }
        QCOMPARE(seen, prepared);
        QCOMPARE(visited(*f, skip), shown);
    }

    // A page prepared and then deleted from the list before its turn: the
    // list read again (as after an Add, which makes the first page current)
    // drops it for the page that now follows, and the switch goes there.
    void preparedPageDeletedMeanwhile() {
        Fixture fx(run(3, 2, 5));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        f->Timer1_Tick();
        f->Timer1_Tick();
        QCOMPARE(f->WebBrowser1->preloadedAddress(), page(2));
        Connection c;
        c.Open(testConnectionString(fx.dbPath()));
        c.execute(QStringLiteral("delete from biao1 where id=%1").arg(fx.ids().at(1)));
        f->pages.reloadAfterAdd();
        f->showPageList();
        f->Timer1_Tick();  // 2 s left
        QCOMPARE(f->WebBrowser1->preloadedAddress(), page(3));
        const int before = f->WebBrowser1->navigations().size();
        for (int t = 0; t < 3; ++t) f->Timer1_Tick();
        QCOMPARE(f->WebBrowser1->navigations().size(), before + 1);
        QCOMPARE(f->WebBrowser1->navigations().last(), page(3));
        QCOMPARE(f->Label1->text(), page(3));
    }

    // Pages with options of their own, ticked on the rotation's clock from a
    // Start on page 1 (4 pages, switching time 1 s, 2 passes, on a Monday
    // at noon): which page comes at which tick, the passes left after, and
    // what the nothing-on card says. A page of N seconds stays N + 1 ticks.
    void pagesWithOptions_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("later");  // options set after the second tick
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<int>("passesLeft");
        QTest::addColumn<QString>("card");  // the card's message at the end; empty: no card
        QTest::newRow("no options, as before") << "" << "" << 8 << "2@2 3@4 4@6 1@8" << 1 << "";
        QTest::newRow("own times") << "2:seconds=3|3:seconds=0" << "" << 9 << "2@2 3@6 4@7 1@9" << 1 << "";
        QTest::newRow("pages off passed over")
            << "2:hours=00:00-00:01|3:days=sat,sun" << "" << 6 << "4@2 1@4 4@6" << 1 << "";
        QTest::newRow("the pass counted when the last page is off")
            << "4:until=2027-01-03" << "" << 6 << "2@2 3@4 1@6" << 1 << "";
        QTest::newRow("a window over midnight is off at noon")
            << "3:hours=22:00-06:00" << "" << 6 << "2@2 4@4 1@6" << 1 << "";
        QTest::newRow("a page coming on mid-run") << "2:from={+5}" << "" << 8 << "3@2 4@4 1@6 2@8" << 1 << "";
        QTest::newRow("all off: the card, and back when one comes on")
            << "1:from={+7}|2:from={+7}|3:from={+9}|4:from={+9}" << "" << 9 << "card@2 2@7 3@9" << 2 << "";
        QTest::newRow("all off for good")
            << "1:until={-60}|2:until={-60}|3:until={-60}|4:until={-60}" << "" << 6 << "card@2" << 2
            << "Nothing is scheduled now. No page of the list will come on again.";
        QTest::newRow("all off until another day")
            << "1:days=tue|2:days=tue|3:days=tue|4:days=tue" << "" << 4 << "card@2" << 2
            << "Nothing is scheduled now. The next page comes on Tuesday 5 January 2027 at 00:00.";
        QTest::newRow("the card says the time of day")
            << "1:hours=18:00-19:00|2:hours=18:00-19:00|3:hours=18:00-19:00|4:hours=18:00-19:00" << "" << 3
            << "card@2" << 2 << "Nothing is scheduled now. The next page comes on at 18:00.";
        QTest::newRow("options changed elsewhere, taken up at the switch")
            << "" << "3:seconds=3|2:hours=00:00-00:01" << 8 << "2@2 3@4 4@8" << 2 << "";
        QTest::newRow("the page's own hours given elsewhere while nothing is on")
            << "1:days=tue|2:days=tue|3:days=tue|4:days=tue" << "3:days=mon" << 5 << "card@2 3@3" << 1
            << "";  // page 3 alone: onto itself at tick 5, a pass
    }
    void pagesWithOptions() {
        QFETCH(QString, options);
        QFETCH(QString, later);
        QFETCH(int, ticks);
        Fixture fx(run(4, 2, 1));
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, options, monday);
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        ClockedRun r(*f, monday);
        f->ShockwaveFlash1_Activate();
        for (int t = 1; t <= ticks; ++t) {
            r.tick();
            if (t == 2 && !later.isEmpty()) setOptions(fx, later, monday);
        }
        QTEST(r.seen(), "seen");
        QTEST(int(f->clickcount), "passesLeft");
        QTEST(f->WebBrowser1->nothingOnMessage(), "card");
        QCOMPARE(f->nothingOn(), !f->WebBrowser1->nothingOnMessage().isEmpty());
        if (f->nothingOn()) {
            // The countdown rests; the run goes on.
            QCOMPARE(f->Label5->text(), QStringLiteral("00:00:00"));
            QVERIFY(f->Timer1->isTicking());
            QCOMPARE(f->runState(), Form1::RunState::Running);
        }
    }

    // Each screen goes round its own pages: a page with groups plays only on
    // a screen whose Group is one of them, and is never prepared on another
    // (ticked as above from a Start on page 1, 4 pages of 1 s, 2 passes,
    // Preload 3, so that the next page is prepared at once). The grid keeps
    // every page and greys those for other screens.
    void eachScreenItsOwnPages_data() {
        QTest::addColumn<QString>("group");  // Group in zentrova.ini
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("later");  // set after the second tick
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("seen");
        QTest::addColumn<int>("passesLeft");
        QTest::addColumn<QList<int>>("elsewhere");  // never shown nor prepared, greyed in the grid
        QTest::addColumn<QString>("card");
        QTest::newRow("no Group: the pages of groups passed over")
            << "" << "2:groups=lobby|3:groups=hall" << "" << 6 << "4@2 1@4 4@6" << 1 << QList<int>{2, 3}
            << "";
        QTest::newRow("Group lobby: its pages and those of no group")
            << "lobby" << "2:groups=lobby|3:groups=hall,kitchen" << "" << 6 << "2@2 4@4 1@6" << 1
            << QList<int>{3} << "";
        QTest::newRow("Group hall: a page of two groups, one of them hall")
            << "hall" << "2:groups=lobby|3:groups=lobby,hall|4:groups=lobby" << "" << 6 << "3@2 1@4 3@6" << 1
            << QList<int>{2, 4} << "";
        QTest::newRow("a Group of no page plays the pages of none")
            << "kitchen" << "1:groups=lobby|3:groups=hall" << "" << 6 << "2@2 4@4 2@6" << 1
            << QList<int>{1, 3} << "";
        QTest::newRow("groups and hours both hold")
            << "lobby" << "2:groups=lobby;hours=00:00-00:01|3:groups=lobby|4:groups=hall" << "" << 6
            << "3@2 1@4 3@6" << 1 << QList<int>{4} << "";
        QTest::newRow("groups given elsewhere, taken up at the switch")
            << "lobby" << "" << "3:groups=hall" << 8 << "2@2 4@4 1@6 2@8" << 1 << QList<int>{3} << "";
        QTest::newRow("every page for another group: the card")
            << "lobby" << "1:groups=hall|2:groups=hall|3:groups=hall|4:groups=hall" << "" << 4 << "card@2"
            << 2 << QList<int>{1, 2, 3, 4}
            << "Nothing is scheduled now. No page of the list is for this screen's group (lobby).";
        QTest::newRow("no Group, every page of a group: the card")
            << "" << "1:groups=hall|2:groups=hall|3:groups=lobby|4:groups=lobby" << "" << 4 << "card@2" << 2
            << QList<int>{1, 2, 3, 4}
            << "Nothing is scheduled now. Every page of the list is for screens of a group, and this screen "
               "has no Group.";
    }
    void eachScreenItsOwnPages() {
        QFETCH(QString, group);
        QFETCH(QString, options);
        QFETCH(QString, later);
        QFETCH(int, ticks);
        QFETCH(QList<int>, elsewhere);
        Fixture fx(run(4, 2, 1));
        if (!group.isEmpty())
            QSettings(fx.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Group", group);
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, options, monday);
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        ClockedRun r(*f, monday);
        f->ShockwaveFlash1_Activate();
        // What was prepared after each tick; a change made elsewhere is known
        // from the switch after it (tick 4) on.
        QList<int> prepared;
        if (later.isEmpty()) prepared << pageNumber(f->WebBrowser1->preloadedAddress());
        for (int t = 1; t <= ticks; ++t) {
            r.tick();
            if (t == 2 && !later.isEmpty()) setOptions(fx, later, monday);
            if (later.isEmpty() || t >= 4) prepared << pageNumber(f->WebBrowser1->preloadedAddress());
        }
        QTEST(r.seen(), "seen");
        QTEST(int(f->clickcount), "passesLeft");
        QTEST(f->WebBrowser1->nothingOnMessage(), "card");
        for (const int page : elsewhere)
            QVERIFY2(!prepared.contains(page), qPrintable(QString::number(page)));
        QVERIFY(std::any_of(prepared.begin(), prepared.end(), [](int p) { return p > 0; }) ||
                elsewhere.size() == 4);

        // Every page stays in the grid, those for other screens greyed with
        // a note.
        const QAbstractItemModel* grid = f->DataGrid1->model();
        QCOMPARE(grid->rowCount(), 4);
        for (int row = 0; row < 4; ++row) {
            const QModelIndex address = grid->index(row, 1);
            const bool greyed = grid->data(address, Qt::ForegroundRole).isValid();
            QCOMPARE(greyed, elsewhere.contains(row + 1));
            QCOMPARE(grid->data(address).toString(), page(row + 1));
            const QString tip = grid->data(address, Qt::ToolTipRole).toString();
            QVERIFY2(greyed ? tip.startsWith("Not for this screen (" +
                                             (group.isEmpty() ? QString("no Group") : "Group " + group) +
                                             "): for the groups ")
                            : tip == page(row + 1),
                     qPrintable(tip));
        }
    }

    // A page's own seconds set the countdown when it comes on, also after
    // Start and Next; the status gives them, and, while nothing is on, when
    // the next page comes on.
    void ownTimeOnTheCountdownAndInTheStatus() {
        Fixture fx(run(3, 2, 4));
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, "1:seconds=7|2:seconds=100;hours=13:00-14:00|3:hours=13:00-14:00", monday);
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        ClockedRun r(*f, monday);
        f->ShockwaveFlash1_Activate();
        QCOMPARE(f->Label5->text(), QStringLiteral("00:00:07"));
        QJsonObject status = QJsonDocument::fromJson(ControlServer(f.get()).answer("status")).object();
        QCOMPARE(status.value("pageSeconds").toInt(), 7);
        QCOMPARE(status.value("state").toString(), QStringLiteral("running"));
        QVERIFY(status.contains("nextOn") && status.value("nextOn").isNull());
        for (int t = 0; t < 8; ++t) r.tick();  // page 1 again: 2 and 3 are off
        QCOMPARE(r.seen(), QString());         // onto itself: nothing loaded
        QCOMPARE(int(f->clickcount), 1);
        // An hour on: page 2's own time, with Next as well.
        for (int t = 0; t < 3600; ++t) r.tick();
        QCOMPARE(pageNumber(f->pages.currentAddress()), 2);
        ControlServer(f.get()).answer("next");
        QCOMPARE(pageNumber(f->pages.currentAddress()), 3);
        QCOMPARE(f->Label5->text(), QStringLiteral("00:00:04"));
        f->pages.RS1().MoveFirst();
        QCOMPARE(pageNumber(f->pages.currentAddress()), 1);
        // Nothing on at 14:00 and after (page 1 only has its own time).
        Connection c;
        c.Open(testConnectionString(fx.dbPath()));
        optionstable::change(c, fx.ids().at(0), {{pageoptions::Name::Hours, "13:00-14:00"}}, {});
        for (int t = 0; t < 4000 && !f->nothingOn(); ++t) r.tick();
        QVERIFY(f->nothingOn());
        status = QJsonDocument::fromJson(ControlServer(f.get()).answer("status")).object();
        QCOMPARE(status.value("state").toString(), QStringLiteral("nothing-on"));
        QCOMPARE(status.value("nextOn").toString(),
                 QDateTime(QDate(2027, 1, 5), QTime(13, 0)).toString(Qt::ISODate));
    }

    // The next page's own lead prepares it, also with Preload=0; a page that
    // will be off at the switch is not prepared, the one after it is; a page
    // of the list with a zoom of its own gets it before the zoom of every
    // page.
    void ownLeadAndZoom() {
        Fixture fx(run(4, 2, 5));
        QSettings(fx.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Preload", 0);
        QSettings(fx.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Zoom", 1.5);
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, "2:preload=2;zoom=0.5|3:until={+8}|4:preload=4", monday);
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        ClockedRun r(*f, monday);
        f->ShockwaveFlash1_Activate();
        QList<int> prepared;
        for (int t = 0; t < 12; ++t) {
            r.tick();
            prepared << pageNumber(f->WebBrowser1->preloadedAddress());
        }
        // Page 2 from 2 s left of page 1 (ticks 3 to 5), taken at tick 6;
        // page 3 is off at page 2's end (tick 12), so page 4 with its lead
        // of 4 s is prepared from 4 s left (tick 7); page 1 after it has no
        // lead.
        QCOMPARE(prepared, (QList<int>{0, 0, 2, 2, 2, 0, 4, 4, 4, 4, 4, 0}));
        QCOMPARE(r.seen(), QStringLiteral("2@6 4@12"));
        QCOMPARE(f->WebBrowser1->zoomFor(QUrl(page(2))), 0.5);
        QCOMPARE(f->WebBrowser1->zoomFor(QUrl(page(3))), 1.5);
    }

    // ScreenOff=on lets the display sleep while nothing is on, and wakes it
    // five seconds before the next page comes on; without it, or while a
    // page is on, or when the run is paused, it never sleeps.
    void displaySleepsWhileNothingIsOn_data() {
        QTest::addColumn<QString>("screenOff");
        QTest::addColumn<QString>("asleep");  // per tick from the Start: 1 asleep
        QTest::newRow("on") << "on"
                            << "0111111100000";
        QTest::newRow("not set") << ""
                                 << "0000000000000";
    }
    void displaySleepsWhileNothingIsOn() {
        QFETCH(QString, screenOff);
        Fixture fx(run(2, 2, 1));
        if (!screenOff.isEmpty())
            QSettings(fx.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("ScreenOff", screenOff);
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, "1:from={+14}|2:from={+14}", monday);
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        ClockedRun r(*f, monday);
        f->ShockwaveFlash1_Activate();
        QString asleep;
        for (int t = 1; t <= 13; ++t) {
            r.tick();
            asleep += f->displaySleeps() ? '1' : '0';
        }
        QTEST(asleep, "asleep");
        QCOMPARE(r.seen(), QStringLiteral("card@2"));
        // Paused while nothing is on: awake.
        f->clock = [] { return QDateTime(QDate(2027, 1, 4), QTime(12, 0, 2)); };
        QCOMPARE(f->displaySleeps(), !screenOff.isEmpty());
        f->ShockwaveFlash2_Activate();
        QVERIFY(!f->displaySleeps());
    }

    void stopBeforeAnyStartTicksNothing() {
        Fixture fx(run(3, 3, 5));
        auto f = fx.loadMain();
        f->ShockwaveFlash2_Activate();
        f->ShockwaveFlash2_Activate();
        QVERIFY(f->Timer1->Enabled());
        QVERIFY(!f->Timer1->isTicking());  // interval still 0
    }

    void automaticStartCountdown_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("automatic") << 0;
        QTest::newRow("manual") << 1;
    }
    void automaticStartCountdown() {
        QFETCH(int, mode);
        Fixture fx(run(3, 1, 1, mode));
        auto f = fx.loadMain();
        const int skip = f->WebBrowser1->navigations().size();
        for (int t = 0; t < 10; ++t) f->Timer2_Tick();
        QCOMPARE(f->Label5->text(), QString("00:00:00"));
        QVERIFY(f->Timer2->isTicking());
        f->Timer2_Tick();
        QVERIFY(!f->Timer2->Enabled());  // for good
        if (mode == 0) {
            QCOMPARE(visited(*f, skip), QList<int>({1}));
            QCOMPARE(f->Label5->text(), QString("00:00:05"));
            QVERIFY(f->Timer1->isTicking());
            for (int t = 0; t < 6; ++t) f->Timer1_Tick();
            QCOMPARE(visited(*f, skip), QList<int>({1, 2}));
        } else {
            QCOMPARE(visited(*f, skip), QList<int>());
            QCOMPARE(f->Label5->text(), kPrompt);
            QVERIFY(!f->Timer1->isTicking());
        }
    }

    // The automatic start with pages off their hours: the first page that is
    // on comes on; with none on, the card, and then the first page of the
    // list when it comes on (its turn was not had).
    void automaticStartWithHours_data() {
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("seen");  // ticks of Timer1 after the start
        QTest::newRow("page 1 off") << "1:days=tue" << "2@0 3@6";
        QTest::newRow("nothing on until page 1 comes on")
            << "1:from={+3}|2:from={+3}|3:from={+3}" << "card@0 1@3 2@5";
    }
    void automaticStartWithHours() {
        QFETCH(QString, options);
        Fixture fx(run(3, 1, 1, 0));
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, options, monday);
        auto f = fx.loadMain();
        ClockedRun r(*f, monday);
        for (int t = 0; t < 11; ++t) f->Timer2_Tick();
        for (int t = 0; t < 6; ++t) r.tick();
        QTEST(r.seen(), "seen");
    }

    // A page that scrolls is told its time on screen: the first countdown
    // of the automatic start, else its own seconds and one; a page that
    // does not scroll is not told to.
    void scrollOverThePageTime() {
        Fixture fx(run(3, 1, 1, 0));
        const QDateTime monday(QDate(2027, 1, 4), QTime(12, 0));
        setOptions(fx, "1:scroll=on|2:scroll=on;seconds=3", monday);
        auto f = fx.loadMain();
        ClockedRun r(*f, monday);
        for (int t = 0; t < 11; ++t) f->Timer2_Tick();
        QList<int> told{f->WebBrowser1->scrollTime()};
        for (int t = 0; t < 10; ++t) {
            r.tick();
            if (f->WebBrowser1->navigations().size() > 0 && r.seen().endsWith('@' + QString::number(t + 1)))
                told << f->WebBrowser1->scrollTime();
        }
        QCOMPARE(r.seen(), QStringLiteral("1@0 2@6 3@10"));
        QCOMPARE(told, (QList<int>{6000, 4000, 0}));
    }

    void startDuringTheAutomaticStartCountdown() {
        Fixture fx(run(3, 1, 5, 1));
        auto f = fx.loadMain();
        f->ShockwaveFlash1_Activate();  // countdown 5, both timers on
        QVERIFY(f->Timer1->isTicking() && f->Timer2->isTicking());
        // Two ticks a second, each takes one second off the shared value.
        f->Timer2_Tick();
        f->Timer1_Tick();
        QCOMPARE(f->Label5->text(), QString("00:00:03"));
        f->Timer2_Tick();
        f->Timer1_Tick();
        f->Timer2_Tick();
        QCOMPARE(f->Label5->text(), QString("00:00:00"));
        // Whichever finds zero first acts on it: here Timer1 ends the page.
        const int skip = f->WebBrowser1->navigations().size();
        f->Timer1_Tick();
        QCOMPARE(visited(*f, skip), QList<int>({2}));
        QCOMPARE(f->Label5->text(), QString("00:00:05"));
    }

    void gridClickPausesAndKeysAreDropped() {
        Fixture fx(run(3, 3, 5));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        f->Timer1_Tick();
        f->DataGrid1_Click();
        QVERIFY(!f->Timer1->Enabled());
        QCOMPARE(f->Label5->text(), kPrompt);
        QCOMPARE(f->countdown.display(), QString("00:00:04"));
        int code = 'a';
        f->DataGrid1_KeyPress(code);
        QCOMPARE(code, 0);
    }

    void pickingARowShowsItsPage() {
        Fixture fx(run(3, 3, 5));
        auto f = fx.loadMain();
        f->resize(f->size());
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        const int skip = f->WebBrowser1->navigations().size();
        const QRect cell = f->DataGrid1->visualRect(f->DataGrid1->model()->index(2, 1));
        QTest::mouseClick(f->DataGrid1->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(visited(*f, skip), QList<int>({3}));
        QCOMPARE(f->tmid, f->pages.lastid);
        QCOMPARE(f->Label1->text(), page(3));
        QCOMPARE(f->Label5->text(), kPrompt);
        // Arrow keys still move, and show the page.
        f->DataGrid1->setFocus();
        QTest::keyClick(f->DataGrid1, Qt::Key_Up);
        QCOMPARE(visited(*f, skip), QList<int>({3, 2}));
        // A typed character changes nothing.
        QTest::keyClicks(f->DataGrid1, "zz");
        QCOMPARE(visited(*f, skip), QList<int>({3, 2}));
        QCOMPARE(f->pages.RS1().position(), 1);
    }

    void rowChangeSurvivesAFailingRead() {
        Fixture fx(run(2, 3, 5));
        auto f = fx.loadMain();
        f->pages.RS1().MoveLast();
        f->pages.RS1().MoveNext();  // past the end: db1 cannot be read
        const QString before = f->pageurl;
        QCOMPARE(before, page(2));
        f->DataGrid1_RowColChange(0, 0);
        QCOMPARE(f->pageurl, before);
        QCOMPARE(f->WebBrowser1->navigations().last(), before);  // sent to the old address again
    }

    // The list or the settings changed by another program (zentrovactl, a
    // second copy) while a page is on screen: at the switch the list is read
    // again and the page after the one on screen follows, counting a pass
    // only where the old list's pass really ended.
    void outsideChangeTakenUpAtTheSwitch_data() {
        QTest::addColumn<int>("startRow");  // of pages 1-4; cycles 2
        QTest::addColumn<QString>("sql");   // {n}: the key of page n
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("passesLeft");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("countdown");  // after the switch
        QTest::newRow("a page added")
            << 1 << "insert into biao1 (db1) values ('http://page9.test/')" << 3 << 2 << 5 << "00:00:01";
        QTest::newRow("a page added after the last")
            << 3 << "insert into biao1 (db1) values ('http://page9.test/')" << 9 << 2 << 5 << "00:00:01";
        QTest::newRow("the next page removed")
            << 0 << "delete from biao1 where id = {2}" << 3 << 2 << 3 << "00:00:01";
        QTest::newRow("the page on screen removed")
            << 1 << "delete from biao1 where id = {2}" << 3 << 2 << 3 << "00:00:01";
        QTest::newRow("the last page, on screen, removed")
            << 3 << "delete from biao1 where id = {4}" << 1 << 1 << 3 << "00:00:01";
        QTest::newRow("the first page, on screen, removed")
            << 0 << "delete from biao1 where id = {1}" << 2 << 2 << 3 << "00:00:01";
        QTest::newRow("the switching time changed")
            << 1 << "update biao3 set zd3 = 4" << 3 << 2 << 4 << "00:00:04";
    }
    void outsideChangeTakenUpAtTheSwitch() {
        QFETCH(int, startRow);
        QFETCH(QString, sql);
        QFETCH(int, next);
        QFETCH(int, count);
        Fixture fx(run(4, 2, 1));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        for (int i = 0; i < startRow; ++i) f->pages.RS1().MoveNext();  // as a grid click would
        f->ShockwaveFlash1_Activate();
        const QList<qint64> ids = fx.ids();
        for (int n = 1; n <= 4; ++n) sql.replace(QStringLiteral("{%1}").arg(n), QString::number(ids[n - 1]));
        {
            Connection other;
            other.Open(testConnectionString(fx.dbPath()));
            other.execute(sql);
        }
        const int skip = f->WebBrowser1->navigations().size();
        f->Timer1_Tick();  // 00:00:00
        f->Timer1_Tick();  // the switch
        QCOMPARE(visited(*f, skip), QList<int>{next});
        QCOMPARE(pageNumber(f->pages.currentAddress()), next);
        QTEST(int(f->clickcount), "passesLeft");
        QCOMPARE(f->pages.RS1().RecordCount(), count);
        QCOMPARE(f->DataGrid1->model()->rowCount(), count);
        QCOMPARE(f->Label2->text(), QStringLiteral("There are %1 web pages currently.").arg(count));
        QTEST(f->Label5->text(), "countdown");
    }

    // Where the run stands after each event, as the window and the control
    // socket see it. Events: 2 the automatic-start countdown runs out, S
    // Start, P Stop, C a click in the list, E ticks up to the run's notice,
    // 1 one tick. States: s starting, w waiting for Start, r running,
    // p paused, e ended.
    void runStateAfterEachEvent_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("states");
        QTest::newRow("manual: Start, Stop, Stop") << 1 << "2SPP"
                                                   << "wrpr";
        QTest::newRow("automatic start") << 0 << "21"
                                         << "rr";
        QTest::newRow("Stop, then Start runs") << 1 << "2SPS"
                                               << "wrpr";
        QTest::newRow("a click in the list") << 1 << "2S1C"
                                             << "wrrw";
        QTest::newRow("the run to its end") << 1 << "2SE"
                                            << "wre";
        QTest::newRow("Stop twice after the end") << 1 << "2SEPP1"
                                                  << "wreprr";
        QTest::newRow("Start after the end") << 1 << "2SES"
                                             << "wrer";
        QTest::newRow("Stop during the start-up countdown") << 1 << "P"
                                                            << "p";
        QTest::newRow("Start during the start-up countdown") << 1 << "S2"
                                                             << "rr";
    }
    void runStateAfterEachEvent() {
        QFETCH(int, mode);
        QFETCH(QString, events);
        QFETCH(QString, states);
        Fixture fx(run(2, 1, 1, mode));
        auto f = fx.loadMain();
        auto* control = new ControlServer(f.get());
        using State = Form1::RunState;
        const QHash<QChar, State> named{{'s', State::Starting},
                                        {'w', State::Waiting},
                                        {'r', State::Running},
                                        {'p', State::Paused},
                                        {'e', State::Ended}};
        QCOMPARE(f->runState(), State::Starting);
        for (int i = 0; i < events.size(); ++i) {
            switch (events[i].toLatin1()) {
                case '2':
                    for (int t = 0; t < 20 && f->Timer2->isTicking(); ++t) f->Timer2_Tick();
                    break;
                case 'S':
                    f->ShockwaveFlash1_Activate();
                    break;
                case 'P':
                    f->ShockwaveFlash2_Activate();
                    break;
                case 'C':
                    f->DataGrid1_Click();
                    break;
                case 'E':
                    QVERIFY(tickUntilNotice(*f, 100) > 0);
                    break;
                case '1':
                    f->Timer1_Tick();
                    break;
            }
            const State state = f->runState();
            QVERIFY2(state == named.value(states[i]),
                     qPrintable(QStringLiteral("after %1").arg(events.left(i + 1))));
            const QString text = state == State::Running  ? "running"
                                 : state == State::Paused ? "paused"
                                                          : "stopped";
            const QJsonObject status = QJsonDocument::fromJson(control->answer("status")).object();
            QCOMPARE(status.value("state").toString(), text);
            // The overlay over the full-screen page has the countdown only
            // while there is a run to count.
            f->presentation->leave();
            f->presentation->enter();
            const QString overlay = f->presentation->overlay()->text();
            QCOMPARE(overlay.startsWith(f->countdown.display()),
                     state != State::Ended && state != State::Waiting);
            QVERIFY2(overlay.endsWith(QStringLiteral("%1 / 2").arg(f->pages.RS1().position() + 1)),
                     qPrintable(overlay));
        }
    }

    // A step that fails at every switch leaves one warning under the
    // rotation's category, and one more when it works again.
    void aFailingStepLeavesOneWarning() {
        static QStringList seen;
        seen.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& c, const QString& message) {
                if (type == QtWarningMsg && QByteArray(c.category) == "zentrova.rotation") seen << message;
            });
        const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
        Fixture fx(run(2, 100, 0));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        f->pages.RS1().MoveLast();
        f->pages.RS1().MoveNext();             // past its end: every advance fails
        f->DataGrid1->setDataSource(nullptr);  // and the grid shows no last page
        for (int t = 0; t < 6; ++t) f->Timer1_Tick();
        const QStringList advance = seen.filter("Command7_Click: move to the next page");
        QCOMPARE(advance.size(), 1);
        QVERIFY2(advance[0].contains("skipped: "), qPrintable(advance[0]));
        const qsizetype logged = seen.size();
        for (int t = 0; t < 6; ++t) f->Timer1_Tick();
        QCOMPARE(seen.size(), logged);  // counted, not logged again
        f->pages.RS1().MoveFirst();
        f->Timer1_Tick();
        QVERIFY2(seen.contains("Command7_Click: move to the next page works again after 12 failures"),
                 qPrintable(seen.join('\n')));
    }

    // The file made unusable under the running program in ways that give
    // the program nothing new to show: the rotation goes on over the list
    // and the settings it holds, the countdown runs, and one warning says
    // why, once however many switches follow.
    void fileTroubleLeavesTheRotationGoing_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("says");
        QTest::newRow("biao1 emptied") << "delete from biao1"
                                       << "no page";
        QTest::newRow("biao3 emptied") << "delete from biao3"
                                       << "no settings record";
        QTest::newRow("file deleted") << "remove"
                                      << "removed";
        QTest::newRow("file replaced") << "replace"
                                       << "replaced";
        QTest::newRow("file truncated") << "truncate"
                                        << "cannot be read";
    }
    void fileTroubleLeavesTheRotationGoing() {
        QFETCH(QString, fault);
        QFETCH(QString, says);
        Fixture fx(run(4, 3, 1));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        Warnings store("zentrova.store");
        const QString db = fx.dbPath();
        if (fault == "remove") {
            QVERIFY(QFile::remove(db));
        } else if (fault == "replace") {
            const QString other = fx.folder() + "/other.dll";
            database::create(other, testPassword(), listOf(QStringList{"http://page9.test/"}));
            QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(db).constData()), 0);
        } else if (fault == "truncate") {
            QVERIFY(QFile::resize(db, 0));
        } else {
            Connection other;
            other.Open(testConnectionString(db));
            other.execute(fault);
        }
        const int skip = f->WebBrowser1->navigations().size();
        for (int n = 0; n < 4; ++n) {
            f->Timer1_Tick();  // 00:00:00
            QVERIFY(f->Timer1->isTicking());
            f->Timer1_Tick();  // the switch
            QCOMPARE(f->Label5->text(), QStringLiteral("00:00:01"));
        }
        QCOMPARE(visited(*f, skip), (QList<int>{2, 3, 4, 1}));
        QCOMPARE(pageNumber(f->pages.currentAddress()), 1);
        QCOMPARE(int(f->clickcount), 2);
        QCOMPARE(f->Label2->text(), QStringLiteral("There are 4 web pages currently."));
        QCOMPARE(store.seen().size(), 1);
        QVERIFY2(store.seen().first().contains(says), qPrintable(store.seen().first()));
        QVERIFY2(f->pages.troubles().join(" ").contains(says), qPrintable(f->pages.troubles().join(" ")));
        // Start reads the settings it holds.
        f->ShockwaveFlash1_Activate();
        QCOMPARE(f->Label5->text(), QStringLiteral("00:00:01"));
        QCOMPARE(store.seen().size(), 1);
    }

    // Emptied, then filled again: the new list is taken up at the next
    // switch, and the warning is not repeated.
    void listFilledAgainAfterItWasEmptied() {
        Fixture fx(run(4, 3, 1));
        auto f = fx.loadMain();
        f->Timer2->setEnabled(false);
        f->ShockwaveFlash1_Activate();
        Warnings store("zentrova.store");
        Connection other;
        other.Open(testConnectionString(fx.dbPath()));
        other.execute("delete from biao1");
        f->Timer1_Tick();
        f->Timer1_Tick();
        QCOMPARE(pageNumber(f->pages.currentAddress()), 2);
        other.execute("insert into biao1 (db1) values ('http://page9.test/')");
        const int skip = f->WebBrowser1->navigations().size();
        f->Timer1_Tick();
        f->Timer1_Tick();
        QCOMPARE(visited(*f, skip), QList<int>{9});
        QCOMPARE(f->pages.RS1().RecordCount(), 1);
        QVERIFY(f->pages.troubles().isEmpty());
        QCOMPARE(store.seen().size(), 1);
    }

    void advanceSkipsAnUnreadableCell() {
        Fixture fx(run(2, 3, 5));
        auto f = fx.loadMain();
        f->pages.RS1().MoveLast();
        f->pages.RS1().MoveNext();             // rs1 past its end: the move fails, the page stays
        f->DataGrid1->setDataSource(nullptr);  // and the grid has no cell to read
        const int skip = f->WebBrowser1->navigations().size();
        f->Command7_Click();
        QCOMPARE(visited(*f, skip), QList<int>());
        QCOMPARE(int(f->clickcount), 3);
    }
};

QTEST_MAIN(TestRotation)
#include "test_rotation.moc"
