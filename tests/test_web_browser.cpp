// zentrovactl serve's page in a real browser driven from outside: Debian's
// chromium through chromedriver, at a phone's width. Sign in, add two
// addresses (one holding markup), change a page's time, see a change made
// elsewhere come in without a reload, and read the file back through the
// sqlcipher shell. And the running program of the folder steered from the
// page: the loopback server sees which page it asks for, and the page's
// screenshot shows that page's colour. And a screen of a list on a server,
// on a display of its own, steered from the page the same way, an
// emergency page put on it and cleared.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include "store/connection.h"
#include "store/liststore.h"
#include "tests/loopserver.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/programrun.h"
#include "tests/webdriver.h"
#include "tests/webserve.h"
#include "tests/xdisplay.h"

namespace {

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

    void steerTheFleet() {
        ZENTROVA_REQUIRE_DISPLAY();
        ZENTROVA_REQUIRE_SERVER();
        PgCluster pg;
        QVERIFY2(pg.start(), qPrintable(pg.lastError()));
        LoopServer server;
        const QRgb colour[] = {qRgb(90, 90, 90), qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200)};
        const QRgb alert = qRgb(230, 200, 20);
        server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(colour[0])});
        for (int i = 1; i <= 3; ++i)
            server.setReply("/page" + QByteArray::number(i),
                            LoopServer::Reply{200, "text/html", LoopServer::colourPage(colour[i])});
        server.setReply("/alert", LoopServer::Reply{200, "text/html", LoopServer::colourPage(alert)});
        auto hits = [&](const QByteArray& path) {
            return server.hits([&](const QByteArray& p) { return p == path; }).size();
        };
        {
            Connection conn;
            conn.ConnectionString = liststore::connectionString(pg.uri(), {});
            conn.Open();
            // Automatic, five minutes a page.
            liststore::init(conn, 0, 100, 300,
                            {server.url("/page1"), server.url("/page2"), server.url("/page3")});
        }
        xdisplay::OwnDisplay display;
        QVERIFY2(!display.name.isEmpty(), "Xvfb did not start");
        ProgramRun prog(database::Defaults{}, server.url("/start"));
        {
            QSettings ini(prog.folder() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Database", pg.uri());
            ini.setValue("Name", "A");
            ini.setValue("Group", "lobby");
            ini.setValue("Preload", 0);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display.name);
        prog.process.setProcessEnvironment(env);
        prog.process.setArguments({"--fullscreen"});
        QVERIFY(prog.start());
        QTRY_COMPARE_WITH_TIMEOUT(hits("/start"), 1, 60000);

        WebServe web(prog.folder(), prog.ctl(), {"--database", pg.uri()});
        QVERIFY2(web.started(), qPrintable(web.errors()));
        WebDriver b;
        QVERIFY2(b.started(), qPrintable(b.error()));
        b.go(web.url());
        QVERIFY(b.waitFor("return document.body.dataset.ready === '1'"));
        QVERIFY(b.waitFor("return !document.getElementById('fleet').hidden"));
        b.click(b.find("#fleet-toggle"));
        const QString row = QStringLiteral("document.querySelector(\"#screens tr[data-name='A']\")");
        const QString rowText = QStringLiteral("return document.getElementById('screens').innerText");
        // Settled on a page of the list's five minutes (whatever the first
        // one's time at the start).
        QVERIFY2(b.waitFor("const r = " + row +
                               "; if (!r) return false; const c = r.querySelector('.countdown').textContent"
                               ".split(':').map(Number); const left = c[0] * 3600 + c[1] * 60 + c[2];"
                               "return r.querySelector('.state').textContent === 'running' && left > 30 && "
                               "left < 297 && r.querySelector('.group').textContent === 'lobby' && "
                               "r.querySelector('.seen').textContent.startsWith('alive')",
                           60000),
                 qPrintable(b.run(rowText).toString()));
        const int before =
            b.run("return Number(" + row + ".querySelector('.shows').textContent.split(' ')[1])").toInt();
        QVERIFY2(before >= 1 && before <= 3, qPrintable(b.run(rowText).toString()));
        const int after = before % 3 + 1;
        const QByteArray afterPath = "/page" + QByteArray::number(after);
        const qsizetype hitsBefore = hits(afterPath);

        // Next to screen A: its answer as zentrovactl prints it, the loopback
        // server asked for the following page, and the row follows by itself.
        b.click(b.find("#command-scope option[value=screen]"));
        b.type(b.find("#command-name"), QStringLiteral("A"));
        b.click(b.find("#fleet-buttons button[data-command=next]"));
        QVERIFY(b.waitFor("return document.getElementById('command-said').textContent === 'A: ok'", 15000));
        QTRY_COMPARE_WITH_TIMEOUT(hits(afterPath), hitsBefore + 1, 10000);
        QVERIFY2(
            b.waitFor("return " + row + ".querySelector('.shows').textContent === 'page " +
                          QString::number(after) + " " + server.url(QString::fromLatin1(afterPath)) + "'",
                      15000),
            qPrintable(b.run(rowText).toString()));

        // The screen's picture on request, through the server: the share of
        // `colour` in it, once it shows.
        const QRect pageArea(0, 0, 1280, 800);
        auto shows = [&](QRgb wanted) {
            b.run("document.getElementById('fleet-shot-img').removeAttribute('src')");
            b.click(b.find("#screens tr[data-name='A'] .shot"));
            if (!b.waitFor(
                    "const i = document.getElementById('fleet-shot-img'); return !!i.getAttribute('src') && "
                    "i.naturalWidth > 0",
                    15000))
                return false;
            const QString src = b.run("return document.getElementById('fleet-shot-img').src").toString();
            const QImage picture =
                QImage::fromData(QByteArray::fromBase64(src.section(',', 1).toLatin1()), "PNG");
            return xdisplay::share(picture, pageArea, wanted) > 0.95;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows(colour[after]), 20000);

        // The emergency page for the lobby: A shows its colour until the
        // clear brings page 2 back.
        b.type(b.find("#override-url"), server.url("/alert"));
        b.type(b.find("#override-for"), QStringLiteral("10m"));
        b.click(b.find("#override-scope option[value=group]"));
        b.type(b.find("#override-name"), QStringLiteral("lobby"));
        b.click(b.find("#override-go"));
        QVERIFY(b.waitFor("return document.getElementById('override-said').textContent === 'A: shows it'",
                          15000));
        QTRY_VERIFY_WITH_TIMEOUT(hits("/alert") >= 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(alert), 20000);
        QVERIFY(b.waitFor("return " + row + ".querySelector('.state').textContent === 'override'", 15000));
        b.click(b.find("#override-clear"));
        QVERIFY(b.waitFor(
            "return document.getElementById('override-said').textContent === 'A: back to its rotation'",
            15000));
        QTRY_VERIFY_WITH_TIMEOUT(shows(colour[after]), 20000);
        QString none;
        QVERIFY(pg.psql("SELECT count(*) FROM zentrova.overrides", &none));
        QCOMPARE(none.trimmed(), QStringLiteral("0"));
        // A second clear: zentrovactl's refusal, beside the form.
        b.click(b.find("#override-clear"));
        QVERIFY(
            b.waitFor("return document.getElementById('override-why').textContent === 'no override is on for "
                      "group \"lobby\"'",
                      15000));
    }
};

QTEST_GUILESS_MAIN(TestWebBrowser)
#include "test_web_browser.moc"
