// An override on one screen, offscreen and without the engine: the run is
// held under it in each of its states and comes back as it was (the page
// sent again, the seconds it had, paused still paused, ended still ended),
// the rotation's controls and requests cannot move it, a later one
// replaces the earlier, the address rule refuses as it does for the list,
// and one with an end ends by itself.
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include "app/control.h"
#include "app/form1.h"
#include "app/override.h"
#include "store/recordset.h"
#include "tests/fixture.h"
#include "ui/datagrid.h"
#include "ui/moviebutton.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

namespace {

QJsonObject ask(ControlServer& c, const QString& request) {
    return QJsonDocument::fromJson(c.answer(request)).object();
}

// What the run is, as the program tells it and as its timers hold it.
struct Run {
    QString state;
    int seconds = 0;
    qint64 id = 0;
    bool timer1 = false, timer2 = false;
    QString label5;
    bool operator==(const Run&) const = default;
};
Run runOf(ControlServer& c, Form1& f) {
    const QJsonObject s = ask(c, "status");
    return {s.value("state").toString(), s.value("seconds").toInt(), s.value("id").toInteger(),
            f.Timer1->Enabled(),         f.Timer2->Enabled(),        f.Label5->text()};
}
char* toString(const Run& r) {
    return qstrdup(qPrintable(QStringLiteral("%1 %2 s page %3 timers %4%5 '%6'")
                                  .arg(r.state)
                                  .arg(r.seconds)
                                  .arg(r.id)
                                  .arg(r.timer1)
                                  .arg(r.timer2)
                                  .arg(r.label5)));
}

}  // namespace

class TestOverride : public QObject {
    Q_OBJECT
private slots:
    // Events: 2 the start-up countdown run out, S Start, P Stop, 1 one tick
    // of the page's countdown, N next, E ticks until the passes are done.
    void runComesBackAsItWas_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("events");
        QTest::newRow("starting") << 0 << "";
        QTest::newRow("running") << 0 << "2111";
        QTest::newRow("running on the second page") << 1 << "2SN11";
        QTest::newRow("paused") << 0 << "211P";
        QTest::newRow("waiting for Start") << 1 << "2";
        QTest::newRow("ended") << 0 << "2E";
    }
    void runComesBackAsItWas() {
        QFETCH(int, mode);
        QFETCH(QString, events);
        database::Defaults d = listOf(3);
        d.mode = mode;
        d.cycles = 1;
        d.switching = 20;
        Fixture fx(d);
        fx.answerAll(1);
        auto f = fx.loadMain();
        ControlServer control(f.get());
        for (QChar e : events) {
            switch (e.toLatin1()) {
                case '2':
                    for (int t = 0; t < 20 && f->Timer2->isTicking(); ++t) f->Timer2_Tick();
                    break;
                case 'S':
                    f->ShockwaveFlash1_Activate();
                    break;
                case 'P':
                    f->ShockwaveFlash2_Activate();
                    break;
                case 'N':
                    QVERIFY(ask(control, "next").value("ok").toBool());
                    break;
                case '1':
                    f->Timer1_Tick();
                    break;
                case 'E':
                    for (int t = 0; t < 200 && f->runState() != Form1::RunState::Ended; ++t) f->Timer1_Tick();
                    break;
            }
        }
        const Run before = runOf(control, *f);
        const QString shownBefore =
            f->WebBrowser1->navigations().value(f->WebBrowser1->navigations().size() - 1);

        QVERIFY(ask(control, "override http://over.test/").value("ok").toBool());
        QCOMPARE(f->WebBrowser1->navigations().last(), QStringLiteral("http://over.test/"));
        QVERIFY(!f->WebBrowser1->overrideMark()->isHidden());
        QCOMPARE(f->WebBrowser1->overrideMark()->text(), QStringLiteral("Override"));
        const QJsonObject status = ask(control, "status");
        QCOMPARE(status.value("state").toString(), QStringLiteral("override"));
        QCOMPARE(status.value("override").toObject().value("url").toString(),
                 QStringLiteral("http://over.test/"));
        QVERIFY(status.value("override").toObject().value("until").isNull());
        QVERIFY(!f->Timer1->Enabled() && !f->Timer2->Enabled());

        // Nothing moves it: the ticks are held, the requests refused, the
        // rotation's controls greyed.
        QTest::qWait(1200);
        for (const char* r : {"next", "previous", "pause", "resume", "show 2"}) {
            const QJsonObject refused = ask(control, r);
            QVERIFY2(!refused.value("ok").toBool(), r);
            QVERIFY2(refused.value("error").toString().contains("override --clear"), r);
        }
        QVERIFY(!f->DataGrid1->isEnabled() && !f->ShockwaveFlash1->isEnabled() &&
                !f->ShockwaveFlash2->isEnabled() && !f->Command7->isEnabled());
        QCOMPARE(ask(control, "status").value("seconds").toInt(), before.seconds);
        QCOMPARE(f->WebBrowser1->navigations().last(), QStringLiteral("http://over.test/"));

        // A second one replaces the first; the run under it is still the one
        // before the first.
        QVERIFY(ask(control, "override http://later.test/ 600").value("ok").toBool());
        QCOMPARE(f->WebBrowser1->navigations().last(), QStringLiteral("http://later.test/"));
        QCOMPARE(ask(control, "status").value("override").toObject().value("url").toString(),
                 QStringLiteral("http://later.test/"));
        QVERIFY(!ask(control, "status").value("override").toObject().value("until").isNull());

        QVERIFY(ask(control, "override clear").value("ok").toBool());
        QCOMPARE(runOf(control, *f), before);
        QVERIFY(f->WebBrowser1->overrideMark()->isHidden());
        QVERIFY(f->DataGrid1->isEnabled() && f->ShockwaveFlash1->isEnabled() && f->Command7->isEnabled());
        // The page that was on is sent again; a run that was starting has
        // only the start page.
        QCOMPARE(f->WebBrowser1->navigations().last(), shownBefore);
        QCOMPARE(ask(control, "override clear").value("error").toString(),
                 QStringLiteral("no override is on"));
        // And the run goes on as before: a tick of a running countdown
        // takes its second.
        if (before.state == QLatin1String("running")) {
            f->Timer1_Tick();
            QCOMPARE(ask(control, "status").value("seconds").toInt(), before.seconds - 1);
        }
    }

    // Whatever switches the countdown on meanwhile (a dialog closed) is
    // held too, and counts again once the override is cleared.
    void countdownSwitchedOnMeanwhileWaits() {
        database::Defaults d = listOf(3);
        d.mode = 0;
        d.switching = 20;
        Fixture fx(d);
        fx.answerAll(1);
        auto f = fx.loadMain();
        ControlServer control(f.get());
        for (int t = 0; t < 20 && f->Timer2->isTicking(); ++t) f->Timer2_Tick();
        f->ShockwaveFlash2_Activate();  // paused
        const int seconds = f->countdown.seconds();
        QVERIFY(ask(control, "override http://over.test/").value("ok").toBool());
        f->Timer1->setEnabled(true);
        f->Timer1_Tick();
        f->Timer1_Tick();
        QCOMPARE(f->countdown.seconds(), seconds);
        QVERIFY(!f->Timer1->Enabled());
        QVERIFY(ask(control, "override clear").value("ok").toBool());
        QVERIFY(f->Timer1->Enabled());
    }

    // Refused by the rule of the list's addresses, with its cause; nothing
    // changes, also while another override is on.
    void refusedAddresses_data() {
        QTest::addColumn<bool>("shared");  // the list on a server, LocalFiles a folder
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("cause");
        QTest::newRow("javascript:") << false << "javascript:alert(1)" << "javascript";
        QTest::newRow("chrome:") << false << "chrome://gpu" << "chrome";
        QTest::newRow("data:") << false << "data:text/html,x" << "data";
        QTest::newRow("file: outside LocalFiles")
            << true << "file:///etc/passwd" << "from a list on a server";
        QTest::newRow("seconds of 0") << false << "http://over.test/ 0" << "above 0";
        QTest::newRow("seconds past a week") << false << "http://over.test/ 604801" << "7 days";
    }
    void refusedAddresses() {
        QFETCH(bool, shared);
        QFETCH(QString, url);
        QFETCH(QString, cause);
        Fixture fx(listOf(3));
        fx.answerAll(1);
        auto f = fx.loadMain();
        ControlServer control(f.get());
        QTemporaryDir files;
        if (shared) f->WebBrowser1->setListSource(address::Source::Shared, files.path());
        const QStringList sent = f->WebBrowser1->navigations();
        const Run before = runOf(control, *f);
        QJsonObject refused = ask(control, "override " + url);
        QVERIFY(!refused.value("ok").toBool());
        QVERIFY2(refused.value("error").toString().contains(cause, Qt::CaseInsensitive),
                 qPrintable(refused.value("error").toString()));
        QCOMPARE(f->WebBrowser1->navigations(), sent);
        QCOMPARE(runOf(control, *f), before);
        // Over another override: that one stays.
        QVERIFY(ask(control, "override http://over.test/").value("ok").toBool());
        QVERIFY(!ask(control, "override " + url).value("ok").toBool());
        QCOMPARE(f->WebBrowser1->navigations().last(), QStringLiteral("http://over.test/"));
        QCOMPARE(ask(control, "status").value("override").toObject().value("url").toString(),
                 QStringLiteral("http://over.test/"));
    }

    // Over the nothing-on card: the card comes back with its message; what
    // the rotation asks for meanwhile is what comes back.
    void whatTheRotationAsksMeanwhileComesBack() {
        Fixture fx(listOf(3));
        fx.answerAll(1);
        auto f = fx.loadMain();
        WebBrowser& b = *f->WebBrowser1;
        b.showNothingOn(QStringLiteral("Back at nine."));
        QVERIFY(b.showOverride(QStringLiteral("http://over.test/")));
        QVERIFY(b.nothingOnMessage().isEmpty());
        b.endOverride();
        QCOMPARE(b.nothingOnMessage(), QStringLiteral("Back at nine."));
        QVERIFY(b.showOverride(QStringLiteral("http://over.test/")));
        b.Navigate(QStringLiteral("http://page2.test/"));
        b.Preload(QStringLiteral("http://page3.test/"), 1);
        QCOMPARE(b.navigations().last(), QStringLiteral("http://over.test/"));
        QVERIFY(b.preloadedAddress().isEmpty());
        b.endOverride();
        QCOMPARE(b.navigations().last(), QStringLiteral("http://page2.test/"));
        QVERIFY(b.nothingOnMessage().isEmpty());
    }

    // A window in the tray or minimised comes up for the override, and goes
    // back when it ends.
    void windowAwayComesUp() {
        Fixture fx(listOf(3));
        fx.answerAll(1);
        auto f = fx.loadMain();
        ControlServer control(f.get());
        QVERIFY(!f->isVisible());
        QVERIFY(ask(control, "override http://over.test/").value("ok").toBool());
        QVERIFY(f->isVisible());
        QVERIFY(!(f->windowState() & Qt::WindowMinimized));
        QVERIFY(ask(control, "override clear").value("ok").toBool());
        QVERIFY(f->windowState() & Qt::WindowMinimized);
    }

    // With an end, it ends by itself.
    void endsByItself() {
        Fixture fx(listOf(3));
        fx.answerAll(1);
        auto f = fx.loadMain();
        ControlServer control(f.get());
        QVERIFY(ask(control, "override http://over.test/ 1").value("ok").toBool());
        QVERIFY(f->overrideOn());
        QTRY_VERIFY_WITH_TIMEOUT(!f->overrideOn(), 3000);
        QCOMPARE(ask(control, "status").value("state").toString(), QStringLiteral("stopped"));
    }
};

QTEST_MAIN(TestOverride)
#include "test_override.moc"
