// The page policy on its own: one engine page, no window and no program
// around it. What a page may navigate to in each state of the program's own
// navigation, the flood rule of the watchdog, and the windows a page opens.
#include <QApplication>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include "tests/xdisplay.h"
#include "ui/pagepolicy.h"

namespace {

const QUrl kPage(QStringLiteral("data:text/html,<body style='background:#0a0'>policy</body>"));

// A page the policy has seen loaded by the program's own navigation.
bool loadShown(QWebEnginePage& page, PagePolicy& policy) {
    QSignalSpy done(&page, &QWebEnginePage::loadFinished);
    policy.programNavigation(kPage);
    page.load(kPage);
    return done.wait(30000) && done.first().first().toBool();
}

}  // namespace

class TestPagePolicy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // state: the program's navigation as the page asks. "idle" before any,
    // "loading" while the program's navigation is under way, "shown" once it
    // has loaded, "card" while the failure card stands in the slot.
    void navigation_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("mainFrame");
        QTest::addColumn<bool>("allowed");
        const int typed = QWebEnginePage::NavigationTypeTyped,
                  link = QWebEnginePage::NavigationTypeLinkClicked,
                  redirect = QWebEnginePage::NavigationTypeRedirect,
                  other = QWebEnginePage::NavigationTypeOther;
        QTest::newRow("the program's own, before any") << "idle"
                                                       << "http://a.test/" << typed << true << true;
        QTest::newRow("a page's own, before any") << "idle"
                                                  << "http://a.test/" << link << true << false;
        QTest::newRow("server redirect while loading") << "loading"
                                                       << "https://b.test/" << redirect << true << true;
        QTest::newRow("redirect to a mail program") << "loading"
                                                    << "mailto:a@b.test" << redirect << true << false;
        QTest::newRow("a page's script while loading") << "loading"
                                                       << "http://c.test/" << other << true << false;
        QTest::newRow("the program's own while loading") << "loading"
                                                         << "http://d.test/" << typed << true << true;
        QTest::newRow("a link once shown") << "shown"
                                           << "https://e.test/x" << link << true << true;
        QTest::newRow("a script's move once shown") << "shown"
                                                    << "http://f.test/" << other << true << true;
        QTest::newRow("a mail link once shown") << "shown"
                                                << "mailto:a@b.test" << link << true << false;
        QTest::newRow("a local file once shown") << "shown"
                                                 << "file:///etc/passwd" << link << true << false;
        QTest::newRow("a data page once shown") << "shown"
                                                << "data:text/html,x" << other << true << false;
        QTest::newRow("a frame with data") << "shown"
                                           << "data:text/html,x" << other << false << true;
        QTest::newRow("a frame starting a program") << "shown"
                                                    << "tel:123" << other << false << false;
        QTest::newRow("a page's move from the card") << "card"
                                                     << "http://g.test/" << link << true << false;
        QTest::newRow("the program's own over the card") << "card"
                                                         << "http://h.test/" << typed << true << true;
    }
    void navigation() {
        QFETCH(QString, state);
        QFETCH(QString, url);
        QFETCH(int, type);
        QFETCH(bool, mainFrame);
        QWidget area;
        QWebEnginePage page;
        PagePolicy policy(&page, &area);
        if (state == "loading") policy.programNavigation(QUrl("http://start.test/"));
        if (state == "shown") QVERIFY(loadShown(page, policy));
        if (state == "card") policy.cardNavigation();
        QTEST(policy.onNavigationRequest(QUrl(url), QWebEnginePage::NavigationType(type), mainFrame),
              "allowed");
    }

    // More page signals in one watchdog second than the program follows:
    // the page's renderer is ended and the slot reports the cause; at the
    // limit the page goes on.
    void flood_data() {
        QTest::addColumn<int>("signalsInASecond");
        QTest::addColumn<bool>("stopped");
        QTest::newRow("at the limit") << PagePolicy::kFloodPerSecond << false;
        QTest::newRow("one more") << PagePolicy::kFloodPerSecond + 1 << true;
    }
    void flood() {
        QFETCH(int, signalsInASecond);
        QFETCH(bool, stopped);
        QWidget area;
        QWebEnginePage page;
        PagePolicy policy(&page, &area);
        QVERIFY(loadShown(page, policy));
        const qint64 renderer = page.renderProcessPid();
        QVERIFY(renderer > 0);
        QSignalSpy failed(&policy, &PagePolicy::failed);
        policy.onWatchdogTick();  // a second begins: what the load fired is behind
        for (int i = 0; i < signalsInASecond; ++i) policy.onPageSignal();
        policy.onWatchdogTick();
        if (stopped) {
            QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 10000);
            QVERIFY2(failed.first().first().toString().contains("too busy"),
                     qPrintable(failed.first().first().toString()));
            QCOMPARE(policy.lastStoppedRenderer(), renderer);
            QVERIFY(!policy.onScreen());
        } else {
            QTest::qWait(300);
            QCOMPARE(failed.count(), 0);
            QVERIFY(policy.onScreen());
            QCOMPARE(policy.lastStoppedRenderer(), qint64(0));
        }
    }

    // A window the page opens (a colour or file dialog, a picker) belongs to
    // the browser's area: it never reaches the screen, and a dialog answers
    // "no". Other windows of the program are not the page's business.
    void windowsOfThePage() {
        QWidget area;
        QWebEnginePage page;
        PagePolicy policy(&page, &area);
        QDialog pagesDialog(&area);
        QDialog programsDialog;
        QSignalSpy refused(&pagesDialog, &QDialog::rejected);
        pagesDialog.show();
        programsDialog.show();
        QTRY_COMPARE(refused.count(), 1);
        QTRY_VERIFY(!pagesDialog.isVisible());
        QVERIFY(pagesDialog.testAttribute(Qt::WA_DontShowOnScreen));
        QVERIFY(programsDialog.isVisible());
        QVERIFY(policy.onChooseFiles().isEmpty());
    }
};

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPagePolicy test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_pagepolicy_browser.moc"
