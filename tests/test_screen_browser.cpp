// What the wall screen shows between and instead of the list's pages: a page
// told to scroll read from its top to its bottom over its time, the card
// while nothing is on, and the screen put to sleep. One browser on a display
// without a window manager, pages served on loopback, the page's own
// position and text read back from it.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "tests/loopserver.h"
#include "tests/xdisplay.h"
#include "ui/pageswitcher.h"
#include "ui/screenkeeper.h"
#include "ui/webbrowser.h"

namespace {

// A page `screens` views tall that records, on each of its frames, the
// time and where it is scrolled to (window.samples).
QByteArray tallPage(double screens) {
    return QStringLiteral(
               "<!DOCTYPE html><html><head><style>html,body{margin:0;background:#143}</style>"
               "</head><body><div style=\"height:%1vh;background:linear-gradient(#143,#4a8)\">"
               "</div><script>window.samples=[];(function f(t){samples.push([t,scrollY]);"
               "requestAnimationFrame(f);})(performance.now());</script></body></html>")
        .arg(screens * 100)
        .toUtf8();
}

// A page that takes its renderer a while to build: what a preparation under
// the page on screen has to do.
QByteArray heavyPage() {
    return "<!DOCTYPE html><html><body><script>"
           "for(var i=0;i<20000;i++){var d=document.createElement('div');d.textContent='row '+i;"
           "d.style.cssText='padding:2px;border:1px solid #'+(i%9)+'8'+(i%7);document.body.appendChild(d);}"
           "</script></body></html>";
}

// One browser in a window, over pages on loopback. (A window of the
// browser's area is a page's, which the program never shows: the browser
// lies in a window of its own.)
struct Screen {
    LoopServer server;
    QWidget window;
    WebBrowser& browser = *new WebBrowser(&window);
    Screen() {
        window.resize(480, 320);
        browser.resize(480, 320);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // The answer of `code` run in the page on screen's own world.
    QVariant js(const QString& code) {
        QVariant out;
        bool done = false;
        QWebEngineView* view = browser.view();
        if (!view) return out;
        view->page()->runJavaScript(code, 0, [&](const QVariant& v) {
            out = v;
            done = true;
        });
        for (QDeadlineTimer until(10000); !done && !until.hasExpired();) QTest::qWait(10);
        return out;
    }
    QString text() { return js(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }
    qreal scrollY() { return js(QStringLiteral("scrollY")).toReal(); }
    bool pageLoaded(const QString& path) {
        return js(QStringLiteral("location.pathname + ' ' + document.readyState")).toString() ==
               path + QStringLiteral(" complete");
    }
    // What the server was asked for, but the favicon.
    int hits() const {
        return int(server.hits([](const QByteArray& p) { return !p.startsWith("/favicon"); }).size());
    }
};

}  // namespace

class TestScreenBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // how: the page is loaded in place, cut to once prepared under the one
    // on screen, cut to once it draws (switched to while it was still on
    // its way), or loaded in place with the next page prepared under it
    // while it scrolls. delay: the page's answer comes this much later.
    // timeMs: its time on screen (setScroll). topRest / bottomRest: at least
    // this long at its top from when it came on screen (the Navigate, or
    // the cut), and at its bottom before its time is up.
    void scroll_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("screens");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("timeMs");
        QTest::addColumn<int>("topRest");
        QTest::addColumn<int>("bottomRest");
        QTest::newRow("in place") << "in place" << 3.0 << 0 << 6000 << 900 << 900;
        QTest::newRow("cut to, prepared") << "prepared" << 3.0 << 0 << 6000 << 900 << 900;
        // Switched to before it has drawn: its time begins at the cut.
        QTest::newRow("cut to at its first frame") << "pending" << 3.0 << 600 << 6000 << 900 << 900;
        QTest::newRow("the next page prepared under it") << "under" << 3.0 << 0 << 6000 << 900 << 900;
        // Over the 2.5 s left: a fifth of that at each end.
        QTest::newRow("loads late, short time: over what is left")
            << "in place" << 3.0 << 1500 << 4000 << 1700 << 250;
        QTest::newRow("fits the view") << "in place" << 0.6 << 0 << 4000 << 0 << 0;
        QTest::newRow("fits the view, cut to") << "prepared" << 0.6 << 0 << 4000 << 0 << 0;
    }
    void scroll() {
        QFETCH(QString, how);
        QFETCH(double, screens);
        QFETCH(int, delay);
        QFETCH(int, timeMs);
        QFETCH(int, topRest);
        QFETCH(int, bottomRest);
        Screen s;
        s.server.setReply("/tall", LoopServer::Reply{200, "text/html", tallPage(screens), false, delay});
        s.server.setReply("/next", LoopServer::Reply{200, "text/html", heavyPage()});
        s.browser.setLead(3);
        s.browser.setPageTime(10, 3);
        s.browser.Navigate(s.server.url("/start"));
        QTRY_VERIFY_WITH_TIMEOUT(s.pageLoaded("/start"), 30000);
        if (how == "prepared" || how == "pending") s.browser.Preload(s.server.url("/tall"), 3);
        if (how == "prepared") QTRY_VERIFY_WITH_TIMEOUT(s.browser.preloadReady(), 30000);

        // When the page came on screen: at the Navigate, or at the cut.
        QElapsedTimer clock;
        qint64 onScreen = -1;
        connect(&s.browser, &WebBrowser::shownChanged, this, [&](const QString& address) {
            if (address == s.server.url("/tall") && onScreen < 0) onScreen = clock.elapsed();
        });
        clock.start();
        s.browser.Navigate(s.server.url("/tall"));
        s.browser.setScroll(timeMs);
        if (how == "pending") QCOMPARE(s.browser.switcher()->phase(), PageSwitcher::Phase::CutPending);
        if (how == "under") {
            QTest::qWait(2000);
            QVERIFY(s.scrollY() > 0);
            s.browser.Preload(s.server.url("/next"), 3);
            QCOMPARE(s.browser.preloadedAddress(), s.server.url("/next"));
            QTRY_VERIFY_WITH_TIMEOUT(s.browser.preloadReady(), 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(onScreen >= 0, 10000);
        QTest::qWait(int(onScreen + timeMs + 300 - clock.elapsed()));
        QVariant answer;
        qint64 answeredAt = 0;
        s.browser.view()->page()->runJavaScript(
            QStringLiteral(
                "JSON.stringify({samples: samples, now: performance.now(),"
                " bottom: document.scrollingElement.scrollHeight - document.scrollingElement.clientHeight})"),
            0, [&](const QVariant& v) {
                answer = v;
                answeredAt = clock.elapsed();
            });
        QTRY_VERIFY(answer.isValid());
        const QJsonObject o = QJsonDocument::fromJson(answer.toString().toUtf8()).object();
        const QJsonArray samples = o.value("samples").toArray();
        const double bottom = o.value("bottom").toDouble();
        // The page's clock when it came on screen.
        const double t0 = o.value("now").toDouble() - double(answeredAt - onScreen);
        QVERIFY(samples.size() > 10);
        if (screens < 1) {
            QCOMPARE(bottom, 0.0);
            for (const QJsonValue& v : samples) QCOMPARE(v[1].toDouble(), 0.0);
            return;
        }
        QVERIFY(bottom > 300);

        // Down, never up, from its top to its bottom.
        QCOMPARE(samples.first()[1].toDouble(), 0.0);
        QCOMPARE(samples.last()[1].toDouble(), bottom);
        double firstMove = -1, atBottom = -1, maxStep = 0;
        int frames = 0, still = 0;
        for (qsizetype i = 1; i < samples.size(); ++i) {
            const double t = samples[i][0].toDouble(), y = samples[i][1].toDouble(),
                         was = samples[i - 1][1].toDouble();
            QVERIFY2(y >= was,
                     qPrintable(QStringLiteral("up from %1 to %2 at %3 ms").arg(was).arg(y).arg(t - t0)));
            if (y > 0 && firstMove < 0) firstMove = t;
            if (y >= bottom && atBottom < 0) atBottom = t;
            if (firstMove >= 0 && atBottom < 0) {
                ++frames;
                if (y == was) ++still;
                maxStep = std::max(maxStep, y - was);
            }
        }
        // The rests, as a person reading it takes them.
        QVERIFY2(firstMove - t0 >= topRest, qPrintable(QStringLiteral("moved at %1 ms").arg(firstMove - t0)));
        QVERIFY2(atBottom - t0 <= timeMs - bottomRest,
                 qPrintable(QStringLiteral("at the bottom at %1 ms of %2").arg(atBottom - t0).arg(timeMs)));
        // On every frame, and smoothly: no frame carries more than about
        // 50 ms of the move (the move takes at least three fifths of the
        // time the page had once loaded), even with the next page being made
        // under it.
        QVERIFY2(frames > 30, qPrintable(QString::number(frames)));
        QVERIFY2(still <= frames / 10 + 3,
                 qPrintable(QStringLiteral("%1 of %2 frames did not move").arg(still).arg(frames)));
        const double bound = 1.5 * bottom * 50.0 / (0.6 * (timeMs - delay)) + 2;
        QVERIFY2(maxStep <= bound,
                 qPrintable(QStringLiteral("a step of %1 px (at most %2)").arg(maxStep).arg(bound)));
    }

    // Another Navigate ends the scroll: the page left stays where it was
    // while the next one loads, and the next one, not told to scroll, stays
    // at its top.
    void scrollEndsAtNavigate_data() {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("in place, a slow page next") << false;
        QTest::newRow("cut to a page prepared under it") << true;
    }
    void scrollEndsAtNavigate() {
        QFETCH(bool, prepared);
        Screen s;
        s.server.setReply("/tall", LoopServer::Reply{200, "text/html", tallPage(3)});
        s.server.setReply("/other",
                          LoopServer::Reply{200, "text/html", tallPage(3), false, prepared ? 0 : 2000});
        s.browser.setLead(3);
        s.browser.setPageTime(10, 3);
        s.browser.Navigate(s.server.url("/tall"));
        s.browser.setScroll(6000);
        QTRY_VERIFY_WITH_TIMEOUT(s.scrollY() > 0, 10000);
        if (prepared) {
            s.browser.Preload(s.server.url("/other"), 3);
            QTRY_VERIFY_WITH_TIMEOUT(s.browser.preloadReady(), 10000);
        }
        s.browser.Navigate(s.server.url("/other"));
        QCOMPARE(s.browser.scrollTime(), 0);
        if (!prepared) {
            QTest::qWait(200);
            QVERIFY(s.pageLoaded("/tall"));
            const qreal left = s.scrollY();
            QTest::qWait(800);
            QVERIFY(s.pageLoaded("/tall"));
            QCOMPARE(s.scrollY(), left);
        }
        QTRY_VERIFY_WITH_TIMEOUT(s.pageLoaded("/other"), 10000);
        QTest::qWait(3000);
        QCOMPARE(s.scrollY(), 0.0);
        QCOMPARE(s.js("Math.max.apply(null, samples.map(function (x) { return x[1]; }))").toReal(), 0.0);
    }

    // The card while nothing is on: the message as text (no markup of it
    // taken, no script, the program's dark background), nothing of the list
    // asked for meanwhile, and the next page after it, in place or cut to
    // from under it.
    void nothingOn_data() {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("then a page in place") << false;
        QTest::newRow("then a page prepared while it is up") << true;
    }
    void nothingOn() {
        QFETCH(bool, prepared);
        Screen s;
        s.server.setReply("/tall", LoopServer::Reply{200, "text/html", tallPage(3)});
        s.browser.setLead(3);
        s.browser.setPageTime(10, 3);
        s.browser.Navigate(s.server.url("/start"));
        QTRY_VERIFY_WITH_TIMEOUT(s.pageLoaded("/start"), 30000);
        s.browser.setScroll(5000);
        s.browser.Preload(s.server.url("/page1"), 3);
        QCOMPARE(s.browser.preloadedAddress(), s.server.url("/page1"));

        const QString message =
            "Nothing is scheduled now. The next page comes on at 18:00. <b>Lunch</b> & co.";
        QSignalSpy shown(&s.browser, &WebBrowser::shownChanged);
        s.browser.showNothingOn(message);
        QCOMPARE(s.browser.shownAddress(), WebBrowser::nothingOnAddress());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(s.browser.preloadedAddress(), QString());
        QCOMPARE(s.browser.scrollTime(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(s.text().contains(message), 10000);
        QCOMPARE(s.js("document.querySelectorAll('b, script').length").toInt(), 0);
        QCOMPARE(s.js("getComputedStyle(document.body).backgroundColor").toString(),
                 QString("rgb(24, 26, 30)"));
        const int asked = s.hits();
        QTest::qWait(1500);
        QCOMPARE(s.hits(), asked);
        QVERIFY(s.text().contains(message));

        if (prepared) {
            s.browser.Preload(s.server.url("/tall"), 3);
            QTRY_VERIFY_WITH_TIMEOUT(s.browser.preloadReady(), 10000);
            // Still the card on screen while the page is made under it.
            QVERIFY(s.text().contains(message));
        }
        s.browser.Navigate(s.server.url("/tall"));
        s.browser.setScroll(4000);
        QTRY_VERIFY_WITH_TIMEOUT(s.pageLoaded("/tall"), 10000);
        QCOMPARE(s.browser.shownAddress(), s.server.url("/tall"));
        QCOMPARE(s.browser.nothingOnMessage(), QString());
        QVERIFY(!s.text().contains(message));
        // A page after the card is a page as any: it scrolls when told to.
        QTRY_VERIFY_WITH_TIMEOUT(s.scrollY() > 0, 4000);
    }

    // The screen off while nothing is on: the X screen saver on, and held
    // there (nothing resets it meanwhile); woken, it is off again, and kept
    // off when the screen was asked to be kept on before. The server's own
    // saver comes after 2 s without input here.
    void screenOff_data() {
        QTest::addColumn<bool>("keptOn");
        QTest::newRow("kept on before") << true;
        QTest::newRow("not kept on") << false;
    }
    void screenOff() {
        QFETCH(bool, keptOn);
        if (!xdisplay::screenSaverOn()) QSKIP("the X server has no MIT-SCREEN-SAVER");
        const auto saverOff = qScopeGuard([] { xdisplay::setScreenSaver(0); });
        xdisplay::setScreenSaver(2);
        ScreenKeeper keeper;
        keeper.setKeepOn(keptOn);
        QVERIFY(!keeper.screenOff());

        keeper.setScreenOff(true);
        QVERIFY(keeper.screenOff());
        QTRY_COMPARE_WITH_TIMEOUT(xdisplay::screenSaverOn(), std::optional<bool>(true), 2000);
        QVERIFY(!keeper.inhibitedOnBus());
        // Past a reset of the screen kept on.
        QTest::qWait(1600);
        QCOMPARE(xdisplay::screenSaverOn(), std::optional<bool>(true));

        keeper.setScreenOff(false);
        QVERIFY(!keeper.screenOff());
        QCOMPARE(keeper.keepsOn(), keptOn);
        QTRY_COMPARE_WITH_TIMEOUT(xdisplay::screenSaverOn(), std::optional<bool>(false), 2000);
        if (keptOn) {
            // Past the server's own timeout.
            QTest::qWait(3500);
            QCOMPARE(xdisplay::screenSaverOn(), std::optional<bool>(false));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(xdisplay::screenSaverOn(), std::optional<bool>(true), 5000);
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestScreenBrowser test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_screen_browser.moc"
