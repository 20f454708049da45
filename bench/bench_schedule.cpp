// The schedule of the rotation measured from outside: automatic mode, ten
// pages, switching time 0 (one second a page), and the times at which a
// loopback server sees the pages asked for. 60 switches after the first page
// against the ideal 60 000 ms, and the worst single gap's distance from
// 1000 ms. Beside it, at the same time and each on a server of its own, a
// bare QWebEngineView program goes through the same pages with a precise
// timer aimed at its start + n seconds (the best a timer does on this
// machine) and another with a precise timer armed again for 1000 ms at the
// end of each tick. Their first switch comes 5 s after their start, when the
// engine has finished starting, as the program's has by the end of its
// automatic-start countdown. Needs a display (run under xvfb-run).
//
// With --with flood or --with hung one page of the list (page 3) is hostile
// on every side: it changes its title thousands of times a second, or hangs
// its renderer. The target is then the worst gap within 100 ms of 1000 ms.
//
// --preload sets the program's Preload (default 3, its own default; 0 loads
// each page in place at the switch).
//
// --seconds N sets the program's switching time to N, which keeps each page
// N + 1 s (its countdown runs from N to 0), and the bare programs switch at
// the same interval; with preloading the next page is then prepared away
// from the cut, as with the default switching time of 5.
//
// --mixed gives the pages times of their own: their `seconds` option is 1, 4
// and 0 in turn (pages of 2, 5 and 1 s), written into the program folder's
// list before the program starts; the bare programs keep the same times
// (the anchored one aims at its start + the sum of the times so far).
// --lead adds each page's own `preload` (1 for the 2 s pages, 3 for the 5 s
// ones; a 1 s page can have none) with Preload=0 in zentrova.ini, so that
// only the pages' own leads prepare anything.
//
// A page the program prepares is asked for when it is prepared, not when it
// is switched to: each request is held against the moment it is due, the
// switch before it and the lead it has (its own, or Preload), so a lead not
// taken shows as a gap a second or more off.
//
// --server adds a fourth side: the program again, its list (the same pages)
// on a temporary PostgreSQL server with its heartbeat running, as a screen
// of a fleet; the two programs are held against each other in the same
// rounds.
//
//   bench_schedule [--switches 60] [--runs 4] [--with flood|hung] [--preload 3] [--fullscreen]
//                  [--seconds N] [--mixed [--lead]] [--server]
#include <QCoreApplication>
#include <QSettings>
#include <array>
#include <cmath>
#include <cstdio>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "bench/mixedpages.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/password.h"
#include "tests/loopserver.h"
#include "tests/pgcluster.h"

namespace {

constexpr int kPages = 10;
// The program's switching time (--seconds): its countdown runs from it down
// to 0, so each page stays one second longer; 0 gives the 1 s pages.
int g_seconds = 0;
double intervalMs() {
    return (g_seconds + 1) * 1000.0;
}

// --mixed: the pages' own seconds in turn, and with --lead their own leads
// (0: none; a lead is no longer than the page's own seconds).
bool g_mixed = false;
bool g_lead = false;
// The program's Preload (--preload).
int g_preload = 3;

int ownSeconds(int page) {
    return g_mixed ? bench::kMixedSeconds[page % 3] : g_seconds;
}
// How long a page stays: its countdown runs from its seconds down to 0.
qint64 pageMs(int page) {
    return (ownSeconds(page) + 1) * 1000;
}
double meanPageMs() {
    qint64 all = 0;
    for (int i = 0; i < kPages; ++i) all += pageMs(i);
    return double(all) / kPages;
}
// The lead the program prepares a page with: its own, or Preload.
int leadOf(int page) {
    return g_lead && bench::kMixedLead[page % 3] > 0 ? bench::kMixedLead[page % 3] : g_preload;
}

// The moment the n-th request of a run is due (n counted from the first
// page's, the list wrapping), in ms from the switch to the second page; n >=
// 2 for the program, whose first page has the longer first countdown (its
// preparation of the second page falls within it).
qint64 switchDue(qint64 n) {
    qint64 at = 0;
    for (qint64 i = 1; i < n; ++i) at += pageMs(int(i % kPages));
    return at;
}
qint64 requestDue(qint64 n, bool program) {
    const int page = int(n % kPages);
    if (!program || leadOf(page) <= 0) return switchDue(n);  // loaded in place at its switch
    // Prepared when the countdown of the page before it reads the lead: at
    // once when that page's seconds are no more than the lead.
    const int before = int((n - 1) % kPages);
    return switchDue(n - 1) + std::max(0, ownSeconds(before) - leadOf(page)) * 1000;
}

bool isPage(const QByteArray& path) {
    return path.startsWith("/page");
}

struct Result {
    bool complete = false;
    bool inOrder = true;
    double totalMs = 0;
    double idealMs = 0;  // what the total should be
    double errorPct = 0;
    double worstMs = 0;  // largest |gap - its ideal|
    double meanGap = 0;
    double medianOffMs = 0;     // the typical |gap - its ideal|: the jitter the worst gap stands out of
    double worstInPlaceMs = 0;  // largest |gap - its ideal| had every page been loaded at its switch
};

// The requests after the first `skip`: switches + 1 of them, switches gaps,
// each against the time between the two requests' due moments (requestDue).
// A program that prepares the next page asks for it ahead of its switch; its
// first preparation comes within the first page's longer countdown, so its
// gaps start one request later.
Result analyse(const QList<LoopServer::Hit>& hits, int switches, int skip, bool program) {
    Result r;
    if (hits.size() < switches + skip + 1) return r;
    r.complete = true;
    const QList<LoopServer::Hit> s = hits.mid(skip, switches + 1);
    QList<double> off;
    for (int i = 0; i < s.size(); ++i) {
        if (i > 0) {
            const qint64 inPlace = switchDue(i + skip) - switchDue(i + skip - 1);
            r.worstInPlaceMs =
                std::max(r.worstInPlaceMs, std::abs(static_cast<double>(s[i].ms - s[i - 1].ms - inPlace)));
        }
        // The list in order, wrapping: a page asked for twice or skipped
        // would hide a missed or doubled switch.
        const QByteArray want = "/page" + QByteArray::number((i + skip) % kPages);
        if (s[i].path != want) r.inOrder = false;
        if (i > 0) {
            const qint64 ideal = requestDue(i + skip, program) - requestDue(i + skip - 1, program);
            off << std::abs(static_cast<double>(s[i].ms - s[i - 1].ms - ideal));
        }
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
    r.idealMs = double(requestDue(skip + switches, program) - requestDue(skip, program));
    r.errorPct = std::abs(r.totalMs - r.idealMs) / r.idealMs * 100.0;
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

struct Contender {
    const char* name;
    const char* mode;  // the bare browser's way of keeping its second; none for the program
};
constexpr Contender kContenders[] = {
    {"zentrova", nullptr},
    {"bare, anchored precise timer", "anchored"},
    {"bare, re-armed precise timer", "rearmed"},
    {"zentrova, list on a server", nullptr},
};
// With --server a fourth side: the program with the same pages in a list on
// a temporary PostgreSQL server, its heartbeat beating (and listening for
// commands and overrides) as a screen of a fleet does.
constexpr int kSides = 4;
int g_sides = 3;
// Whether side k is one of the programs (its first request is followed by
// the preparation's).
bool isProgram(int k) {
    return k == 0 || k == 3;
}

// One round: the three started together, each on its own server, until each
// has made its switches; the request times of each.
std::array<QList<LoopServer::Hit>, kSides> round(int switches, const QString& hostile, int preload,
                                                 bool fullscreen) {
    LoopServer servers[kSides];
    bench::Launch launches[kSides];
    QStringList urls[kSides];
    if (!hostile.isEmpty()) {
        LoopServer::Reply r;
        r.body = hostile == QLatin1String("hung") ? kHung : kFlood;
        for (LoopServer& s : servers) s.setReply("/page3", r);
    }
    for (int k = 0; k < kSides; ++k)
        for (int i = 0; i < kPages; ++i) urls[k] << servers[k].url(QStringLiteral("/page%1").arg(i));
    database::Defaults d;
    d.mode = 0;  // automatic: the run starts 10 s after start-up
    d.cycles = std::max(7, (switches + 2) / kPages + 1);
    d.switching = g_seconds;
    d.pages = urls[0];
    ProgramFolder folder(d, servers[0].url("/start"));
    QSettings(folder.path() + "/zentrova.ini", QSettings::IniFormat).setValue("Preload", preload);
    if (g_mixed && bench::giveMixedOptions(folder, g_lead, "bench_schedule") != kPages) return {};
    std::unique_ptr<PgCluster> pg;
    std::unique_ptr<ProgramFolder> onServer;
    if (g_sides == 4) {
        pg = std::make_unique<PgCluster>();
        if (!pg->start()) {
            std::fprintf(stderr, "bench_schedule: the server did not start: %s\n",
                         qPrintable(pg->lastError()));
            return {};
        }
        try {
            Connection conn;
            conn.ConnectionString = liststore::connectionString(pg->uri(), {});
            conn.Open();
            liststore::init(conn, d.mode, d.cycles, d.switching, urls[3]);
        } catch (const DbError& e) {
            std::fprintf(stderr, "bench_schedule: %s\n", qPrintable(e.text()));
            return {};
        }
        onServer = std::make_unique<ProgramFolder>(d, servers[3].url("/start"));
        QSettings ini(onServer->path() + "/zentrova.ini", QSettings::IniFormat);
        ini.setValue("Preload", preload);
        ini.setValue("Database", pg->uri());
        ini.setValue("Name", "bench");
    }
    const QStringList screen = fullscreen ? QStringList{"--fullscreen"} : QStringList{};
    QStringList times;
    for (int i = 0; i < kPages; ++i) times << QString::number(pageMs(i));
    bool started = launches[0].start(folder.program(), screen);
    if (onServer) started = started && launches[3].start(onServer->program(), screen);
    for (int k = 1; k < 3; ++k)
        started = started &&
                  launches[k].start(bench::bareBrowser(),
                                    screen +
                                        QStringList{"--rotate", kContenders[k].mode, "--first", "5000",
                                                    "--every", QString::number(int(intervalMs()))} +
                                        (g_mixed ? QStringList{"--times", times.join(',')} : QStringList{}) +
                                        urls[k]);
    if (!started) return {};
    // The program: 10 s of automatic-start countdown and 6 s on the first page.
    bench::waitUntil(
        [&] {
            for (int k = 0; k < g_sides; ++k)
                if (servers[k].hits(isPage).size() < switches + 3) return false;
            return true;
        },
        int((30 + switches * 2 * meanPageMs() / 1000.0) * 1000));
    std::array<QList<LoopServer::Hit>, kSides> out;
    for (int k = 0; k < g_sides; ++k) {
        launches[k].stop();
        out[k] = servers[k].hits(isPage);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int switches = std::max(2, bench::option(app.arguments(), "--switches", "60").toInt());
    const int runs = std::max(1, bench::option(app.arguments(), "--runs", "4").toInt());
    const QString hostile = bench::option(app.arguments(), "--with", "");
    // --mixed: pages of 2, 5 and 1 s by their own seconds; --lead: their own
    // leads too, with no Preload of the list's (unless given).
    g_mixed = app.arguments().contains("--mixed");
    g_lead = g_mixed && app.arguments().contains("--lead");
    const int preload = bench::option(app.arguments(), "--preload", g_lead ? "0" : "3").toInt();
    g_preload = preload;
    // --seconds N: the program's switching time N (each page N seconds; the
    // bare programs switch at the same interval).
    g_seconds = std::max(0, bench::option(app.arguments(), "--seconds", "0").toInt());
    // --fullscreen: the program and the bare views over the whole screen
    // (run on a 1920x1080 display: xvfb-run -s "-screen 0 1920x1080x24").
    const bool fullscreen = app.arguments().contains("--fullscreen");
    // --server: the program a second time, its list on a server (not with
    // --mixed, whose options are written into the file).
    if (app.arguments().contains("--server")) {
        if (g_mixed) {
            std::fprintf(stderr, "bench_schedule: --server is not for --mixed\n");
            return 2;
        }
        g_sides = 4;
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_schedule: no DISPLAY; run it under xvfb-run -a\n");

    const QString times = g_mixed
                              ? QStringLiteral("pages of 2, 5 and 1 s in turn (their own seconds 1, 4, 0%1)")
                                    .arg(g_lead ? ", their own leads 1, 3, none" : "")
                              : QStringLiteral("%1 s").arg(intervalMs() / 1000.0);
    std::printf(
        "bench_schedule: %d switches of %s, request times seen on loopback, each gap against its own "
        "ideal; %d rounds, the %s programs running at the same time in each; the program with "
        "Preload=%d%s\n",
        switches, qPrintable(times), runs, g_sides == 4 ? "four" : "three", preload,
        hostile.isEmpty() ? "" : qPrintable("; a hostile page 3 (" + hostile + ") on every side"));
    QList<QStringList> table{{"round", "", "total ms", "ideal ms", "error %", "mean gap ms",
                              "median |gap-ideal| ms", "worst |gap-ideal| ms", "pages in order",
                              "worst gap / anchored",
                              hostile.isEmpty() ? "target <= 0.01 % and <= 20 ms" : "target worst < 100 ms"}};
    QList<double> worst[kSides], error[kSides], inPlace;
    for (int r = 1; r <= runs; ++r) {
        const auto hits = round(switches, hostile, preload, fullscreen);
        Result res[kSides];
        const bool leads = preload > 0 || g_lead;
        for (int k = 0; k < g_sides; ++k)
            res[k] = analyse(hits[k], switches, isProgram(k) && leads ? 2 : 1, isProgram(k));
        for (int k = 0; k < g_sides; ++k) {
            const Result& x = res[k];
            QStringList row{QString::number(r), kContenders[k].name};
            if (!x.complete) {
                table << (row << "incomplete"
                              << ""
                              << ""
                              << ""
                              << ""
                              << ""
                              << ""
                              << "" << (isProgram(k) ? "MISS" : ""));
                continue;
            }
            worst[k] << x.worstMs;
            error[k] << x.errorPct;
            if (k == 0) inPlace << x.worstInPlaceMs;
            const bool pass = hostile.isEmpty() ? x.inOrder && x.errorPct <= 0.01 && x.worstMs <= 20.0
                                                : x.inOrder && x.worstMs < 100.0;
            table << (row << bench::ms(x.totalMs, 0) << bench::ms(x.idealMs, 0)
                          << QString::number(x.errorPct, 'f', 3) << bench::ms(x.meanGap, 2)
                          << bench::ms(x.medianOffMs, 0) << bench::ms(x.worstMs, 0)
                          << (x.inOrder ? "yes" : "no")
                          << (res[1].complete && res[1].worstMs > 0
                                  ? QString::number(x.worstMs / res[1].worstMs, 'f', 2)
                                  : QString())
                          << (isProgram(k) ? (pass ? "PASS" : "MISS") : QString()));
        }
    }
    bench::printTable(table);
    std::printf("\nover the rounds (min-max):\n");
    QList<QStringList> summary{
        {"", "total error %", "worst |gap-ideal| ms", "median of the worst gaps, ratio to anchored"}};
    auto range = [](QList<double> v, int decimals) {
        if (v.isEmpty()) return QString("-");
        std::sort(v.begin(), v.end());
        return QString::number(v.first(), 'f', decimals) + " - " + QString::number(v.last(), 'f', decimals);
    };
    const double anchored = bench::median(worst[1]);
    for (int k = 0; k < g_sides; ++k)
        summary << QStringList{kContenders[k].name, range(error[k], 3), range(worst[k], 0),
                               anchored > 0 && !worst[k].isEmpty()
                                   ? bench::ms(bench::median(worst[k]), 0) + " ms, " +
                                         QString::number(bench::median(worst[k]) / anchored, 'f', 2)
                                   : QString("-")};
    bench::printTable(summary);
    if (g_mixed && (preload > 0 || g_lead))
        // What the same requests would be off by had the program loaded each
        // page at its switch: the leads it took, seen from outside.
        std::printf("\nzentrova's gaps against each page loaded at its own switch (no lead): worst %s ms\n",
                    qPrintable(range(inPlace, 0)));
    return 0;
}
