// Start-up and idle memory of the program beside a bare QWebEngineView
// program: the time from the process start to the start page's request on a
// loopback server, and the proportional memory (Pss) of the program's whole
// process tree a few seconds after that. Needs a display (run under xvfb-run).
//
//   bench_startup [--runs 3] [--settle 5000]
#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "benchutil.h"
#include "loopserver.h"
#include "programfolder.h"

namespace {

struct Sample {
    double launchMs = -1;
    double pssMb = -1;
    int processes = 0;
};

// One launch: started, timed to its first request of /start, left to settle,
// its tree measured, ended.
Sample measure(bool program, int settleMs) {
    LoopServer server;
    const QString start = server.url("/start");
    std::unique_ptr<bench::ProgramFolder> folder;
    if (program) {
        database::Defaults d;
        d.mode = 1;  // manual: nothing but the start page is asked for
        d.pages = {server.url("/page1")};
        folder = std::make_unique<bench::ProgramFolder>(d, start);
    }
    bench::Launch launch;
    auto isStart = [](const QByteArray& p) { return p == "/start"; };
    const qint64 t0 = server.now();
    if (!launch.start(program ? folder->program() : bench::bareBrowser(), program ? QStringList{} : QStringList{start}))
        return {};
    Sample s;
    if (!bench::waitUntil([&] { return !server.hits(isStart).isEmpty(); }, 60000)) return s;
    s.launchMs = static_cast<double>(server.hits(isStart).first().ms - t0);
    bench::runFor(settleMs);
    if (launch.process.state() != QProcess::Running) return s;
    const bench::TreeMemory m = bench::treeMemory(launch.pid());
    s.pssMb = static_cast<double>(m.pssKb) / 1024.0;
    s.processes = m.processes;
    launch.stop();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(1, bench::option(args, "--runs", "3").toInt());
    const int settle = bench::option(args, "--settle", "5000").toInt();
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_startup: no DISPLAY; run it under xvfb-run -a\n");

    QList<double> launch[2], pss[2];
    int processes[2] = {0, 0};
    int failed[2] = {0, 0};
    for (int i = 0; i < runs; ++i) {
        // Taken in turns, so that both see the same load of the machine.
        for (int k = 0; k < 2; ++k) {
            const Sample s = measure(k == 0, settle);
            std::fprintf(stderr, "%s run %d: launch %.0f ms, %.1f MB in %d processes\n", k == 0 ? "zentrova" : "bare",
                         i + 1, s.launchMs, s.pssMb, s.processes);
            if (s.launchMs < 0 || s.pssMb < 0) {
                ++failed[k];
                continue;
            }
            launch[k] << s.launchMs;
            pss[k] << s.pssMb;
            processes[k] = s.processes;
        }
    }

    const double lp = bench::median(launch[0]), lb = bench::median(launch[1]);
    const double mp = bench::median(pss[0]), mb = bench::median(pss[1]);
    auto verdict = [&](double a, double b) {
        return launch[0].isEmpty() || launch[1].isEmpty() ? QString("MISS (no figure)")
                                                          : QString(a <= 1.2 * b ? "PASS" : "MISS");
    };
    std::printf("bench_startup: median of %d launches each (%d / %d failed), memory %d ms after the start page\n",
                runs, failed[0], failed[1], settle);
    bench::printTable({
        {"", "zentrova", "bare QWebEngineView", "ratio", "target <= 1.2"},
        {"launch to /start requested, ms", bench::ms(lp, 0), bench::ms(lb, 0), QString::number(lp / lb, 'f', 2),
         verdict(lp, lb)},
        {"Pss of the process tree, MB", bench::ms(mp), bench::ms(mb), QString::number(mp / mb, 'f', 2),
         verdict(mp, mb)},
        {"processes in the tree", QString::number(processes[0]), QString::number(processes[1]), "", ""},
    });
    return 0;
}
