// zentrovactl serve's page in Debian's chromium on loopback (driven through
// chromedriver): how long the page takes to be usable, and a change of a
// page's time from the click to the answer that it is stored, beside the same
// change as one HTTP request without a browser and through zentrovactl.
//
//   load        navigation start to the list drawn (the page's own mark,
//               performance.now() in the browser), signed in already
//   floor       navigation start to the load event of a one-colour page from
//               a bare loopback server in the same browser: what any page
//               costs here
//   click       the options' Submit clicked to the editor closed after the
//               server's answer (in the page's clock), the file committed
//   HTTP PUT    the same change as one request from this process
//   zentrovactl `zentrovactl page 1 --seconds N`, the process started and
//               waited for
// Median of 20 each (--runs N), after one warm-up.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "bench/benchutil.h"
#include "tests/loopserver.h"
#include "tests/programfolder.h"
#include "tests/webdriver.h"
#include "tests/webserve.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 20;
    if (const qsizetype i = app.arguments().indexOf("--runs"); i > 0)
        runs = app.arguments().value(i + 1).toInt();
    if (const QString why = WebDriver::missing(); !why.isEmpty()) {
        std::printf("bench_web: skipped: %s\n", qPrintable(why));
        return 0;
    }
    database::Defaults d;
    for (int i = 1; i <= 50; ++i) d.pages << QStringLiteral("http://page%1.test/").arg(i);
    ProgramFolder folder(d, QStringLiteral("about:blank"));
    WebServe web(folder);
    WebDriver b;
    if (!web.started() || !b.started()) {
        std::printf("bench_web: could not start: %s %s\n", qPrintable(web.errors()), qPrintable(b.error()));
        return 1;
    }
    LoopServer bare;
    bare.setReply("/floor", LoopServer::Reply{200, "text/html; charset=utf-8",
                                              LoopServer::colourPage(qRgb(20, 80, 160))});

    QList<double> load, floor, click, put, ctl;
    for (int i = 0; i <= runs; ++i) {
        b.go(web.url());
        b.waitFor("return document.body.dataset.ready === '1'", 20000);
        const double l =
            b.run("return performance.getEntriesByName('zentrova-ready')[0].startTime").toDouble();
        b.go(bare.url("/floor"));
        b.waitFor("return document.readyState === 'complete'", 20000);
        const double f =
            b.run("return performance.getEntriesByType('navigation')[0].loadEventEnd").toDouble();
        if (i > 0) load << l, floor << f;
    }
    b.go(web.url());
    b.waitFor("return document.body.dataset.ready === '1'", 20000);
    for (int i = 0; i <= runs; ++i) {
        b.click(b.find("#pages > li[data-id='1'] .options"));
        const QString seconds = b.find("#pages > li[data-id='1'] input[name=seconds]");
        b.clear(seconds);
        b.type(seconds, QString::number(10 + i));
        // The click and the wait for its answer, both in the page.
        const double ms = b.run(R"(
            const t0 = performance.now();
            document.querySelector("#pages > li[data-id='1'] .editor button[type=submit]").click();
            return new Promise((done) => {
              const look = () => document.querySelector("#pages > li[data-id='1'] .editor")
                  ? setTimeout(look, 0) : done(performance.now() - t0);
              look();
            });)")
                              .toDouble();
        if (i > 0) click << ms;
        b.waitFor(
            "return document.querySelector(\"#pages > li[data-id='1'] .opts\").textContent === 'seconds=" +
            QString::number(10 + i) + "'");
    }
    const QByteArray token = web.signIn();
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer t;
        t.start();
        const auto r =
            web.request("PUT", "api/pages/1/options",
                        QJsonDocument(QJsonObject{{"set", QJsonObject{{"seconds", QString::number(40 + i)}}}})
                            .toJson(QJsonDocument::Compact),
                        token);
        const double ms = t.nsecsElapsed() / 1e6;
        if (r.status != 200) std::printf("bench_web: PUT answered %d\n", r.status);
        if (i > 0) put << ms;
        t.restart();
        const CtlRun c = runCtl(folder, {"page", "1", "--seconds", QString::number(70 + i)});
        const double cms = t.nsecsElapsed() / 1e6;
        if (c.status != 0) std::printf("bench_web: zentrovactl failed: %s\n", qPrintable(c.err));
        if (i > 0) ctl << cms;
    }
    const QStringList stored =
        shellRead(folder, QStringLiteral("SELECT seconds FROM biao1_options WHERE id = 1"));
    std::printf("bench_web: 50 pages, chromium headless at 412x915, median of %d (ms)\n", runs);
    std::printf("  %-44s %8.1f\n", "page load to the list drawn", bench::median(load));
    std::printf("  %-44s %8.1f\n", "floor: one-colour page from a bare server", bench::median(floor));
    std::printf("  %-44s %8.1f\n", "page time: click to stored (browser)", bench::median(click));
    std::printf("  %-44s %8.1f\n", "page time: one HTTP PUT, no browser", bench::median(put));
    std::printf("  %-44s %8.1f\n", "page time: zentrovactl page 1 --seconds N", bench::median(ctl));
    std::printf("  stored at the end: seconds=%s (last: %d)\n", qPrintable(stored.value(0)), 70 + runs);
    return 0;
}
