// What a remote command costs, end to end. One temporary cluster
// (tests/pgcluster.h) reached over loopback TCP, the tables made by
// liststore::init.
//
//   --all next   N simulated screens (50 by default) of the record layer
//                (tests/simscreens.h: each its own connection listening for
//                the commands' notice and answering its row, as a screen's
//                heartbeat thread does; no browser), and `zentrovactl --all
//                next` run C times (100). Per command: the tool's whole run
//                (start to exit, what an operator waits for) and, from the
//                rows, the server's time from the rows' insert to the last
//                answer. Beside it, run the same way and interleaved with
//                it, `zentrovactl screens`: the same tool connecting and
//                reading the screens' rows, which any command through the
//                server costs at least.
//   screenshot   one real screen (the program, full screen on an X server
//                of its own, 1280 x 1024) with the simulated ones still
//                there: `zentrovactl --screen NAME screenshot -o FILE` run S
//                times (20), beside the same picture through the local
//                socket (`zentrovactl screenshot -o FILE`), interleaved.
//
//   bench_remote [--screens 50] [--commands 100] [--shots 20]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <algorithm>
#include <cstdio>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "store/connection.h"
#include "store/liststore.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/simscreens.h"

namespace {

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

// The value below which a share q of the values lie (nearest rank).
double percentile(QList<double> v, double q) {
    if (v.isEmpty()) return 0;
    std::sort(v.begin(), v.end());
    const qsizetype rank =
        std::clamp<qsizetype>(qsizetype(std::ceil(q * double(v.size()))) - 1, 0, v.size() - 1);
    return v[rank];
}

struct Ran {
    int status = -1;
    double ms = 0;
    QByteArray out;
};

Ran runTool(const QString& tool, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(tool, args);
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, double(t.nsecsElapsed()) / 1e6,
            p.readAllStandardOutput()};
}

QStringList row(const QString& what, const QList<double>& v) {
    return {what, QString::number(v.size()), bench::ms(percentile(v, 0.5)), bench::ms(percentile(v, 0.99)),
            bench::ms(*std::max_element(v.begin(), v.end()))};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int screens = bench::option(args, "--screens", "50").toInt();
    const int commands = bench::option(args, "--commands", "100").toInt();
    const int shots = bench::option(args, "--shots", "20").toInt();

    PgCluster pg;
    if (!pg.start() ||
        !pg.psql(QStringLiteral("ALTER SYSTEM SET max_connections = %1; ALTER SYSTEM SET fsync = on;"
                                " ALTER ROLE postgres PASSWORD 'bench'")
                     .arg(screens + 50))) {
        std::fprintf(stderr, "bench_remote: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    pg.stop();
    if (!pg.startAgain()) {
        std::fprintf(stderr, "bench_remote: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg.uri(), {});
        conn.Open();
        liststore::init(conn, 0, 100, 300, {"about:blank"});
    }
    const QString uri = pg.tcpUri();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), QStringLiteral("bench"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    SimScreens sims(
        uri, [](const QString&, const remote::Command& c) { return okAnswer(c); }, QStringLiteral("bench"));
    for (int i = 0; i < screens; ++i)
        if (!sims.add(QStringLiteral("sim-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("sim")))
            return 1;
    // A screen of the fleet has a thread of its own; eight threads here
    // answer for fifty without holding one another up much.
    if (!sims.start(8)) {
        std::fprintf(stderr, "bench_remote: the simulated screens do not listen\n");
        return 1;
    }
    ProgramFolder folder(database::Defaults{}, QStringLiteral("about:blank"));
    const QString tool = folder.ctl();
    const QStringList base{"--database", uri};

    std::printf("bench_remote: %d simulated screens, %d commands, %d screenshots; load %s; %d cores\n",
                screens, commands, shots, qPrintable(loadAverage()), QThread::idealThreadCount());
    QList<double> whole, floor, serverSpan;
    for (int i = 0; i < 3; ++i) runTool(tool, base + QStringList{"--all", "next"}, env);
    for (int i = 0; i < commands; ++i) {
        const Ran listed = runTool(tool, base + QStringList{"screens"}, env);
        const Ran r = runTool(tool, base + QStringList{"--all", "next"}, env);
        if (r.status != 0 || r.out.count('\n') != screens || listed.status != 0) {
            std::fprintf(stderr, "bench_remote: --all next exited %d with %lld lines\n", r.status,
                         qint64(r.out.count('\n')));
            return 1;
        }
        whole << r.ms;
        floor << listed.ms;
    }
    QString spans;
    pg.psql(
        QStringLiteral("SELECT extract(epoch FROM max(answered_at) - asked_at) * 1000 FROM zentrova.commands"
                       " WHERE command = 'next' GROUP BY asked_at HAVING count(answered_at) = %1"
                       " ORDER BY asked_at DESC LIMIT %2")
            .arg(screens)
            .arg(commands),
        &spans);
    for (const QString& s : spans.split('\n', Qt::SkipEmptyParts)) serverSpan << s.toDouble();

    std::printf("\n--all next to %d screens (ms)\n", screens);
    bench::printTable({{"", "runs", "p50", "p99", "max"},
                       row("zentrovactl --all next, start to exit", whole),
                       row("  the rows' insert to the last answer (server's clock)", serverSpan),
                       row("zentrovactl screens, start to exit (baseline)", floor)});

    // One real screen.
    bench::XServer x(QStringLiteral("1280x1024x24"));
    ProgramFolder real(database::Defaults{}, QStringLiteral("about:blank"));
    {
        QSettings ini(real.path() + "/zentrova.ini", QSettings::IniFormat);
        ini.setValue("Database", uri);
        ini.setValue("Name", "real");
        ini.setValue("Preload", 0);
    }
    bench::Launch screen;
    screen.setEnv("DISPLAY", x.display);
    screen.setEnv("PGPASSWORD", "bench");
    if (x.display.isEmpty() || !screen.start(real.program(), {"--fullscreen"})) {
        std::fprintf(stderr, "bench_remote: the real screen did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("shot.png");
    const QStringList remoteShot = base + QStringList{"--screen", "real", "screenshot", "-o", file};
    if (!bench::waitUntil([&] { return runTool(real.ctl(), remoteShot, env).status == 0; }, 60000)) {
        std::fprintf(stderr, "bench_remote: the real screen gives no screenshot\n");
        return 1;
    }
    QList<double> viaServer, viaSocket;
    QSize size;
    for (int i = 0; i < shots; ++i) {
        // The program takes pictures kGapMs apart at least: each run waits
        // that out first, and the two ways take turns going first.
        Ran r, local;
        for (int k = 0; k < 2; ++k) {
            QThread::msleep(300);
            if ((k == 0) == (i % 2 == 0))
                r = runTool(real.ctl(), remoteShot, env);
            else
                local = runTool(real.ctl(), {"screenshot", "-o", file}, env);
        }
        size = QImage(file, "PNG").size();
        if (r.status != 0 || local.status != 0 || size.isEmpty()) {
            std::fprintf(stderr, "bench_remote: a screenshot failed (%d, %d)\n", r.status, local.status);
            return 1;
        }
        viaServer << r.ms;
        viaSocket << local.ms;
    }
    std::printf("\nscreenshot of one real screen, %dx%d (ms)\n", size.width(), size.height());
    bench::printTable({{"", "runs", "p50", "p99", "max"},
                       row("zentrovactl --screen real screenshot -o FILE", viaServer),
                       row("zentrovactl screenshot -o FILE, local socket (baseline)", viaSocket)});
    return 0;
}
