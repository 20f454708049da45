// The schedule of the rotation measured from outside: automatic mode, ten
// pages, switching time 0 (one second a page), and the times at which a
// loopback server sees the pages asked for. 60 switches after the first page
// against the ideal 60 000 ms, and the worst single gap's distance from
// 1000 ms; beside a bare QWebEngineView program that rotates through the same
// pages with a plain QTimer armed again at the end of each tick (its first
// switch 5 s after start, so that the engine has finished starting, as the
// program's has by the end of its automatic-start countdown). Needs a
// display (run under xvfb-run).
//
// With --with flood or --with hung one page of the list (page 3) is hostile:
// it changes its title thousands of times a second, or hangs its renderer.
// The target is then the worst gap within 100 ms of 1000 ms.
//
//   bench_schedule [--switches 60] [--with flood|hung]
#include <QCoreApplication>
#include <cmath>
#include <cstdio>

#include "benchutil.h"
#include "loopserver.h"
#include "programfolder.h"

namespace {

constexpr int kPages = 10;

bool isPage(const QByteArray& path) {
    return path.startsWith("/page");
}

struct Result {
    bool complete = false;
    bool inOrder = true;
    double totalMs = 0;
    double errorPct = 0;
    double worstMs = 0;  // largest |gap - 1000|
    double meanGap = 0;
    double medianOffMs = 0;  // the typical |gap - 1000|: the jitter the worst gap stands out of
};

// The requests after the first page: switches + 1 of them, switches gaps.
Result analyse(const QList<LoopServer::Hit>& hits, int switches) {
    Result r;
    if (hits.size() < switches + 2) return r;
    r.complete = true;
    const QList<LoopServer::Hit> s = hits.mid(1, switches + 1);
    QList<double> off;
    for (int i = 0; i < s.size(); ++i) {
        // The list in order, wrapping: a page asked for twice or skipped
        // would hide a missed or doubled switch.
        const QByteArray want = "/page" + QByteArray::number((i + 1) % kPages);
        if (s[i].path != want) r.inOrder = false;
        if (i > 0) off << std::abs(static_cast<double>(s[i].ms - s[i - 1].ms) - 1000.0);
    }
    if (qEnvironmentVariableIntValue("BENCH_VERBOSE")) {
        QStringList gaps;
        for (int i = 1; i < s.size(); ++i)
            gaps << QString::fromLatin1(s[i].path.mid(5)) + ":" + QString::number(s[i].ms - s[i - 1].ms);
        std::fprintf(stderr, "gaps ms: %s\n", qPrintable(gaps.join(' ')));
    }
    r.worstMs = *std::max_element(off.cbegin(), off.cend());
    r.medianOffMs = bench::median(off);
    r.totalMs = static_cast<double>(s.last().ms - s.first().ms);
    r.errorPct = std::abs(r.totalMs - switches * 1000.0) / (switches * 1000.0) * 100.0;
    r.meanGap = r.totalMs / switches;
    return r;
}

const QByteArray kFlood =
    "<!doctype html><html><body style='background:#dc2828'><script>var n = 0; function go() {"
    " for (var i = 0; i < 5000; i++) document.title = 't' + (n++); setTimeout(go, 0); } "
    "go();</script></body></html>";
const QByteArray kHung =
    "<!doctype html><html><body style='background:#dc2828'><script>setTimeout(function () { for (;;) {} }, "
    "150);"
    "</script></body></html>";

QList<LoopServer::Hit> run(bool program, int switches, const QString& hostile) {
    LoopServer server;
    if (!hostile.isEmpty()) {
        LoopServer::Reply r;
        r.body = hostile == QLatin1String("hung") ? kHung : kFlood;
        server.setReply("/page3", r);
    }
    QStringList urls;
    for (int i = 0; i < kPages; ++i) urls << server.url(QStringLiteral("/page%1").arg(i));
    std::unique_ptr<bench::ProgramFolder> folder;
    if (program) {
        database::Defaults d;
        d.mode = 0;  // automatic: the run starts 10 s after start-up
        d.cycles = std::max(7, (switches + 2) / kPages + 1);
        d.switching = 0;
        d.pages = urls;
        folder = std::make_unique<bench::ProgramFolder>(d, server.url("/start"));
    }
    bench::Launch launch;
    if (!launch.start(program ? folder->program() : bench::bareBrowser(),
                      program ? QStringList{} : QStringList{"--rotate", "--first", "5000"} + urls))
        return {};
    // The program: 10 s of automatic-start countdown and 6 s on the first page.
    bench::waitUntil([&] { return server.hits(isPage).size() >= switches + 2; }, (30 + switches * 2) * 1000);
    launch.stop();
    return server.hits(isPage);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int switches = std::max(2, bench::option(app.arguments(), "--switches", "60").toInt());
    const QString hostile = bench::option(app.arguments(), "--with", "");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_schedule: no DISPLAY; run it under xvfb-run -a\n");

    const Result prog = analyse(run(true, switches, hostile), switches);
    const Result bare = analyse(run(false, switches, hostile), switches);
    const double ideal = switches * 1000.0;

    auto row = [&](const QString& name, const Result& r) {
        if (!r.complete) return QStringList{name, "incomplete", "", "", "", "", "", "MISS"};
        const bool pass = hostile.isEmpty() ? r.inOrder && r.errorPct <= 0.01 && r.worstMs <= 20.0
                                            : r.inOrder && r.worstMs < 100.0;
        return QStringList{name,
                           bench::ms(r.totalMs, 0),
                           QString::number(r.errorPct, 'f', 3),
                           bench::ms(r.meanGap, 2),
                           bench::ms(r.medianOffMs, 0),
                           bench::ms(r.worstMs, 0),
                           r.inOrder ? "yes" : "no",
                           pass ? "PASS" : "MISS"};
    };
    std::printf("bench_schedule: %d switches of 1 s (ideal %.0f ms), request times seen on loopback%s\n",
                switches, ideal,
                hostile.isEmpty() ? "" : qPrintable(" with a hostile page 3 (" + hostile + ")"));
    bench::printTable(
        {{"", "total ms", "error %", "mean gap ms", "median |gap-1000| ms", "worst |gap-1000| ms",
          "pages in order", hostile.isEmpty() ? "target <= 0.01 % and <= 20 ms" : "target worst < 100 ms"},
         row("zentrova", prog),
         row("bare, re-armed QTimer", bare)});
    return 0;
}
