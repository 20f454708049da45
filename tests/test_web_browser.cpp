// zentrovactl serve's page in a real browser driven from outside: Debian's
// chromium through chromedriver, at a phone's width. Sign in, add two
// addresses (one holding markup), change a page's time, see a change made
// elsewhere come in without a reload, and read the file back through the
// sqlcipher shell.
#include <QJsonArray>
#include <QStandardPaths>
#include <QtTest>

#include "tests/programfolder.h"
#include "tests/webdriver.h"
#include "tests/webserve.h"

class TestWebBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (const QString why = WebDriver::missing(); !why.isEmpty()) QSKIP(qPrintable(why));
        if (QStandardPaths::findExecutable(QStringLiteral("sqlcipher")).isEmpty())
            QSKIP("the sqlcipher shell is not installed (scripts/install-deps installs it)");
    }

    void signInAddChangeTime() {
        database::Defaults d;
        d.pages = {"http://a.test/", "http://b.test/", "http://c.test/"};
        ProgramFolder folder(d, QStringLiteral("about:blank"));
        const QString password = QStringLiteral("lobby wall 42");
        QCOMPARE(runCtl(folder, {"serve", "--set-password"}, password.toUtf8() + '\n').status, 0);
        WebServe web(folder);
        QVERIFY2(web.started(), qPrintable(web.errors()));
        WebDriver b;
        QVERIFY2(b.started(), qPrintable(b.error()));

        b.go(web.url());
        QVERIFY(b.waitFor("return !document.getElementById('signin').hidden"));
        b.type(b.find("#password"), password);
        b.click(b.find("#signin-go"));
        QVERIFY2(b.waitFor("return document.body.dataset.ready === '1'"), qPrintable(web.errors()));
        QCOMPARE(b.run("return document.querySelectorAll('#pages > li').length").toInt(), 3);

        // A refused address is told beside its box in zentrovactl's words,
        // and nothing is stored.
        const QString markup = QStringLiteral("http://x.test/<b id=bold>x</b>");
        b.type(b.find("#url1"), markup);
        b.type(b.find("#url2"), QStringLiteral("http://y.test/"));
        b.type(b.find("#url3"), QStringLiteral("javascript:void(0)"));
        b.click(b.find("#add-go"));
        QVERIFY(b.waitFor("return document.getElementById('url3-why').textContent !== ''"));
        const CtlRun ctl = runCtl(folder, {"add", markup, "http://y.test/", "javascript:void(0)"});
        QCOMPARE(ctl.status, 1);
        QCOMPARE("zentrovactl: " +
                     b.run("return document.getElementById('url3-why').textContent").toString() + '\n',
                 ctl.err.section('\n', 0, 0) + '\n');
        b.clear(b.find("#url3"));
        b.click(b.find("#add-go"));
        QVERIFY(b.waitFor("return document.querySelectorAll('#pages > li').length === 5"));
        // The markup is text on the page, never elements of it.
        QCOMPARE(
            b.run("return document.querySelector('#pages > li:nth-child(4) .url').textContent").toString(),
            markup);
        QVERIFY(b.run("return document.getElementById('bold') === null").toBool());

        // Page 1's own time.
        b.click(b.find("#pages > li[data-id='1'] .options"));
        const QString seconds = b.find("#pages > li[data-id='1'] input[name=seconds]");
        QVERIFY(!seconds.isEmpty());
        b.type(seconds, QStringLiteral("45"));
        b.click(b.find("#pages > li[data-id='1'] .editor button[type=submit]"));
        QVERIFY(
            b.waitFor("return document.querySelector(\"#pages > li[data-id='1'] .opts\").textContent === "
                      "'seconds=45'"));

        // A change made elsewhere comes in without a reload.
        QCOMPARE(runCtl(folder, {"add", "http://outside.test/"}).status, 0);
        QVERIFY(
            b.waitFor("return document.querySelector('#pages > li:nth-child(6) .url')?.textContent === "
                      "'http://outside.test/'",
                      10000));

        QCOMPARE(shellRead(folder, QStringLiteral("SELECT db1 FROM biao1 ORDER BY id")),
                 (QStringList{"http://a.test/", "http://b.test/", "http://c.test/", markup, "http://y.test/",
                              "http://outside.test/"}));
        QCOMPARE(shellRead(folder, QStringLiteral("SELECT id, seconds FROM biao1_options")),
                 QStringList{"1|45"});
    }
};

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "test_web_browser.moc"
