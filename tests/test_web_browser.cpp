// zentrovactl serve's page in a real browser driven from outside: Debian's
// chromium through chromedriver, at a phone's width. Sign in, add two
// addresses (one holding markup), change a page's time, see a change made
// elsewhere come in without a reload, and read the file back through the
// sqlcipher shell. And the running program of the folder steered from the
// page: the loopback server sees which page it asks for, and the page's
// screenshot shows that page's colour.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QtTest>

#include "tests/loopserver.h"
#include "tests/programfolder.h"
#include "tests/programrun.h"
#include "tests/webdriver.h"
#include "tests/webserve.h"
#include "tests/xdisplay.h"

namespace {

// A runtime folder of the test's own while it lives: the program and
// zentrovactl serve find the control socket there.
struct OwnRuntime {
    QTemporaryDir dir;
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    OwnRuntime() { qputenv("XDG_RUNTIME_DIR", dir.path().toLocal8Bit()); }
    ~OwnRuntime() {
        if (had)
            qputenv("XDG_RUNTIME_DIR", before);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
};

// The share of the picture's pixels of colour c.
double share(const QImage& image, QRgb c) {
    return image.isNull() ? 0.0
                          : double(xdisplay::pixelsOf(image, c)) / (double(image.width()) * image.height());
}

}  // namespace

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

    void steerTheProgram() {
        ZENTROVA_REQUIRE_DISPLAY();
        OwnRuntime runtime;
        LoopServer server;
        const QList<QPair<QByteArray, QRgb>> colours{{"/start", qRgb(40, 40, 40)},
                                                     {"/page1", qRgb(200, 30, 30)},
                                                     {"/page2", qRgb(30, 200, 30)},
                                                     {"/page3", qRgb(30, 30, 200)}};
        for (const auto& [path, colour] : colours)
            server.setReply(path, LoopServer::Reply{200, "text/html", LoopServer::colourPage(colour)});
        auto hits = [&](const QByteArray& path) {
            return server.hits([&](const QByteArray& p) { return p == path; }).size();
        };
        database::Defaults d;
        d.mode = 1;
        d.cycles = 10;
        d.switching = 60;
        d.pages = {server.url("/page1"), server.url("/page2"), server.url("/page3")};
        ProgramRun prog(d, server.url("/start"));
        QVERIFY(prog.start());
        QVERIFY(xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova")));
        QTRY_VERIFY_WITH_TIMEOUT(hits("/start") > 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(prog.status().value("state").toString(), QStringLiteral("stopped"), 10000);

        WebServe web(prog.folder(), prog.ctl());
        QVERIFY2(web.started(), qPrintable(web.errors()));
        WebDriver b;
        QVERIFY2(b.started(), qPrintable(b.error()));
        b.go(web.url());
        QVERIFY(b.waitFor("return document.body.dataset.ready === '1'"));
        QVERIFY(b.waitFor("return !document.getElementById('program').hidden"));

        // Show page 2 from its row, then Next: the program asks for page 3.
        b.click(b.find("#pages > li[data-id='2'] .show"));
        QTRY_VERIFY_WITH_TIMEOUT(hits("/page2") > 0, 10000);
        b.click(b.find("#program-buttons button[data-command=next]"));
        QTRY_VERIFY_WITH_TIMEOUT(hits("/page3") > 0, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(prog.status().value("id").toInt(), 3, 10000);
        QVERIFY(b.waitFor(
            "return document.getElementById('program-status').textContent.startsWith('page 3 ')", 10000));
        QVERIFY(b.waitFor(
            "return document.querySelector(\"#pages > li[data-id='3']\").classList.contains('current')",
            10000));

        // The screenshot on the page, refreshed: page 3's blue in it.
        QVERIFY(b.waitFor(
            "const i = document.getElementById('screenshot'); return !i.hidden && i.naturalWidth > 0",
            15000));
        QVERIFY(!web.signIn().isEmpty());
        const WebServe::Reply shot = web.request("GET", "api/program/screenshot");
        QCOMPARE(shot.header("Content-Type"), QByteArray("image/png"));
        const QImage picture = QImage::fromData(shot.body);
        QVERIFY(share(picture, qRgb(30, 30, 200)) > 0.2);
        // Pause of a stopped run: the program's refusal, as zentrovactl says it.
        QCOMPARE(prog.status().value("state").toString(), QStringLiteral("stopped"));
        b.click(b.find("#program-buttons button[data-command=pause]"));
        QVERIFY(b.waitFor("return document.getElementById('program-why').textContent !== ''"));
        const CtlAnswer pause = prog.runCtl({"pause"});
        QCOMPARE(pause.status, 1);
        QCOMPARE("zentrovactl: " +
                     b.run("return document.getElementById('program-why').textContent").toString() + '\n',
                 pause.err);
    }
};

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "test_web_browser.moc"
