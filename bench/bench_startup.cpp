// Start-up and idle memory of the program beside a bare QWebEngineView
// program: the time from the process start to the start page's request on a
// loopback server, and the proportional memory (Pss) of the program's whole
// process tree a few seconds after that. The bare program runs twice: composed
// in software with its heap trimmed, as the program does for itself on a
// machine without a graphics card (the fair baseline), and as Qt composes it
// by default. Needs a display (run under xvfb-run).
//
// --server adds the program with its list on a PostgreSQL server (a
// temporary cluster started once, before the first launch, and left running
// as a server would be): the same program folder, pages, manual mode and
// start page as the program on its file, with Database=<uri> in zentrova.ini,
// launched in turn with the others; its launch is compared with the program's
// on the file. Twice: over the server's local socket (trusted, no password)
// and over TCP on 127.0.0.1 with a password (SCRAM), as a screen on the
// network would connect, the password given to libpq by PGPASSWORD.
//
// --idle MS adds the processor time of the tree over MS after the memory
// reading, shown as % of a core: each side with its start page on screen and
// nothing else to do (the program in its designed window, waiting for Start,
// with its animated buttons; the bare program with the page alone).
//
//   bench_startup [--runs 3] [--settle 5000] [--idle 0] [--server]
#include <QCoreApplication>
#include <QSettings>
#include <cstdio>
#include <memory>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "tests/loopserver.h"
#include "tests/pgcluster.h"

namespace {

struct Sample {
    double launchMs = -1;
    double pssMb = -1;
    double idleCpu = -1;  // % of a core, with --idle
    int processes = 0;
};

// Processor time (user and system) of every process of the tree, in clock
// ticks; a process gone in between takes its time with it.
qint64 treeTicks(qint64 root) {
    qint64 t = 0;
    for (qint64 pid : bench::processTree(root)) {
        const QList<QByteArray> f = procinfo::statFields(pid);
        if (f.size() > 12) t += f[11].toLongLong() + f[12].toLongLong();
    }
    return t;
}

// One launch: started, timed to its first request of /start, left to settle,
// its tree measured, ended.
// kind 0 is the program, 1 and 2 the bare program (software, default), 3 and
// 4 the program with its list on the server, over the socket and over TCP
// (--server).
const bench::Bare kBares[] = {bench::kBareSoftware, bench::kBareDefault};
constexpr int kKinds = 5;
const char* const kScreenPassword = "bench-screen-7Qx";

// The server of --server, and a connection to it that puts the run's pages
// in its list before each launch (not timed).
PgCluster* g_pg = nullptr;
Connection* g_writer = nullptr;

// --fullscreen: every side over the whole screen (run it on a 1920x1080
// display: xvfb-run -s "-screen 0 1920x1080x24").
bool g_fullscreen = false;

Sample measure(int kind, int settleMs, int idleMs) {
    const bool program = kind == 0 || kind >= 3;
    LoopServer server;
    const QString start = server.url("/start");
    std::unique_ptr<ProgramFolder> folder;
    if (program) {
        database::Defaults d;
        d.mode = 1;  // manual: nothing but the start page is asked for
        d.pages = {server.url("/page1")};
        folder = std::make_unique<ProgramFolder>(d, start);
        if (kind >= 3) {
            try {
                liststore::add(*g_writer, d.pages, true);
            } catch (const DbError& e) {
                std::fprintf(stderr, "bench_startup: %s\n", qPrintable(e.text()));
                return {};
            }
            QSettings ini(folder->path() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Database", kind == 3 ? g_pg->uri() : g_pg->tcpUri("screen"));
        }
    }
    bench::Launch launch;
    if (kind == 4) launch.setEnv("PGPASSWORD", kScreenPassword);
    auto isStart = [](const QByteArray& p) { return p == "/start"; };
    const qint64 t0 = server.now();
    const QStringList screen = g_fullscreen ? QStringList{"--fullscreen"} : QStringList{};
    if (!(program ? launch.start(folder->program(), screen)
                  : bench::startBare(launch, kBares[kind - 1], screen + QStringList{start})))
        return {};
    Sample s;
    if (!bench::waitUntil([&] { return !server.hits(isStart).isEmpty(); }, 60000)) return s;
    s.launchMs = static_cast<double>(server.hits(isStart).first().ms - t0);
    bench::runFor(settleMs);
    if (launch.process.state() != QProcess::Running) return s;
    const bench::TreeMemory m = bench::treeMemory(launch.pid());
    s.pssMb = static_cast<double>(m.pssKb) / 1024.0;
    s.processes = m.processes;
    if (idleMs > 0) {
        const qint64 before = treeTicks(launch.pid());
        QElapsedTimer clock;
        clock.start();
        bench::runFor(idleMs);
        const double ticks = double(treeTicks(launch.pid()) - before);
        s.idleCpu = 100.0 * ticks / double(::sysconf(_SC_CLK_TCK)) / (double(clock.elapsed()) / 1000.0);
    }
    if (kind >= 3) {
        // The program's own connection beside the benchmark's: a program that
        // fell back to its file would time the file.
        QString out;
        g_pg->psql(
            QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'zentrova'"),
            &out);
        if (out.trimmed().toInt() < 2) {
            std::fprintf(stderr, "bench_startup: the program is not connected to the server\n");
            s.launchMs = -1;
        }
    }
    launch.stop();
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int runs = std::max(1, bench::option(args, "--runs", "3").toInt());
    const int settle = bench::option(args, "--settle", "5000").toInt();
    const int idle = bench::option(args, "--idle", "0").toInt();
    g_fullscreen = args.contains("--fullscreen");
    const bool withServer = args.contains("--server");
    PgCluster pg;
    Connection writer;
    if (withServer) {
        if (const QString why = PgCluster::missing(); !why.isEmpty()) {
            std::fprintf(stderr, "bench_startup: %s\n", qPrintable(why));
            return 1;
        }
        if (!pg.start()) {
            std::fprintf(stderr, "bench_startup: %s\n", qPrintable(pg.lastError()));
            return 1;
        }
        try {
            writer.ConnectionString = liststore::connectionString(pg.uri(), {});
            writer.Open();
            liststore::init(writer, 1, 0, 0, {QStringLiteral("http://127.0.0.1:9/none")});
            writer.execute(
                QStringLiteral("CREATE ROLE screen LOGIN SUPERUSER PASSWORD '%1'").arg(kScreenPassword));
        } catch (const DbError& e) {
            std::fprintf(stderr, "bench_startup: %s\n", qPrintable(e.text()));
            return 1;
        }
        g_pg = &pg;
        g_writer = &writer;
    }
    const int kinds = withServer ? kKinds : 3;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_startup: no DISPLAY; run it under xvfb-run -a\n");

    QList<double> launch[kKinds], pss[kKinds], cpu[kKinds];
    int processes[kKinds] = {};
    int failed[kKinds] = {};
    const char* names[kKinds] = {"zentrova", kBares[0].name, kBares[1].name, "zentrova, server (socket)",
                                 "zentrova, server (TCP, password)"};
    for (int i = 0; i < runs; ++i) {
        // Taken in turns, so that all see the same load of the machine.
        for (int k = 0; k < kinds; ++k) {
            const Sample s = measure(k, settle, idle);
            std::fprintf(stderr,
                         "%s run %d: launch %.0f ms, %.1f MB in %d processes, idle %.2f %% of a core\n",
                         names[k], i + 1, s.launchMs, s.pssMb, s.processes, s.idleCpu);
            if (s.launchMs < 0 || s.pssMb < 0) {
                ++failed[k];
                continue;
            }
            launch[k] << s.launchMs;
            pss[k] << s.pssMb;
            if (s.idleCpu >= 0) cpu[k] << s.idleCpu;
            processes[k] = s.processes;
        }
    }

    double l[kKinds], m[kKinds];
    for (int k = 0; k < kKinds; ++k) l[k] = bench::median(launch[k]), m[k] = bench::median(pss[k]);
    auto ratio = [](double a, double b) { return b > 0 ? QString::number(a / b, 'f', 2) : QString("-"); };
    auto verdict = [&](double a, double b) {
        return launch[0].isEmpty() || launch[1].isEmpty() ? QString("MISS (no figure)")
                                                          : QString(a <= 1.2 * b ? "PASS" : "MISS");
    };
    std::printf(
        "bench_startup: median of %d launches each (%d / %d / %d failed), memory %d ms after the start page; "
        "the %d launched in turns\n",
        runs, failed[0], failed[1], failed[2], settle, kinds);
    QList<QStringList> table{
        {"", "zentrova", names[1], names[2], "ratio to bare sw", "ratio to bare default",
         "target <= 1.2 x bare sw"},
        {"launch to /start requested, ms", bench::ms(l[0], 0), bench::ms(l[1], 0), bench::ms(l[2], 0),
         ratio(l[0], l[1]), ratio(l[0], l[2]), verdict(l[0], l[1])},
        {"Pss of the process tree, MB", bench::ms(m[0]), bench::ms(m[1]), bench::ms(m[2]), ratio(m[0], m[1]),
         ratio(m[0], m[2]), verdict(m[0], m[1])},
        {"processes in the tree", QString::number(processes[0]), QString::number(processes[1]),
         QString::number(processes[2]), "", "", ""},
    };
    if (idle > 0) {
        double c[kKinds];
        for (int k = 0; k < kKinds; ++k) c[k] = bench::median(cpu[k]);
        table.append({QStringLiteral("idle over %1 s, % of a core").arg(idle / 1000.0), bench::ms(c[0], 2),
                      bench::ms(c[1], 2), bench::ms(c[2], 2), ratio(c[0], c[1]), ratio(c[0], c[2]), ""});
    }
    bench::printTable(table);
    if (withServer) {
        // The same program, its list on the server against its list in the
        // file: launched in the same rounds.
        auto pass = [&](int k) {
            return launch[0].isEmpty() || launch[k].isEmpty() ? QString("MISS (no figure)")
                                                              : QString(l[k] <= 1.2 * l[0] ? "PASS" : "MISS");
        };
        std::printf(
            "\nthe list on a server (%d / %d failed) beside the list in the file (%d failed), same rounds:\n",
            failed[3], failed[4], failed[0]);
        bench::printTable({
            {"", "zentrova, file", names[3], names[4], "ratio socket / file", "ratio TCP / file",
             "target <= 1.2 x file"},
            {"launch to /start requested, ms", bench::ms(l[0], 0), bench::ms(l[3], 0), bench::ms(l[4], 0),
             ratio(l[3], l[0]), ratio(l[4], l[0]), pass(3) + " / " + pass(4)},
            {"Pss of the process tree, MB", bench::ms(m[0]), bench::ms(m[3]), bench::ms(m[4]),
             ratio(m[3], m[0]), ratio(m[4], m[0]), ""},
            {"processes in the tree", QString::number(processes[0]), QString::number(processes[3]),
             QString::number(processes[4]), "", "", ""},
        });
    }
    return 0;
}
