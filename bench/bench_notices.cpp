// What a notice costs the server in reads. N screens' heartbeats (the
// program's own heartbeat thread, app/screenbeat.cpp, in this process: one
// connection each, listening as a screen does; before a main window is up
// each command is answered "starting" by that thread itself), all of them
// in step (Sync=on) in G groups, their list on one temporary cluster. The
// server's own statement statistics (pg_stat_statements) count the reads
// of the commands, of the override and of the groups' runs, from a reset
// until the counts stand still for two seconds:
//
//   --all next      one `zentrovactl --all next` (every screen answers)
//   one screen's    one `zentrovactl --screen screen-0 status`
//   override        an override for all screens, set with its notice
//   one group's run one group's run moved, with its notice (naming the group)
//
//   bench_notices [--screens 200] [--groups 4]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/screenbeat.h"
#include "store/connection.h"
#include "store/liststore.h"
#include "store/progfolder.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/statementcounts.h"

namespace {

using Reads = statementcounts::HeartbeatReads;

Reads readsOn(PgCluster& pg) {
    return statementcounts::heartbeatReads(pg).value_or(Reads{});
}

// The reads from now until they stand still for two seconds after `act`.
Reads readsOf(PgCluster& pg, const std::function<void()>& act) {
    statementcounts::reset(pg);
    act();
    Reads last = readsOn(pg);
    QElapsedTimer still;
    still.start();
    QElapsedTimer all;
    all.start();
    while (still.elapsed() < 2000 && all.elapsed() < 60000) {
        QThread::msleep(200);
        const Reads now = readsOn(pg);
        if (!(now == last)) {
            last = now;
            still.restart();
        }
    }
    return last;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int screens = 200, groups = 4;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--screens")) screens = args[i + 1].toInt();
        if (args[i] == QLatin1String("--groups")) groups = args[i + 1].toInt();
    }
    if (screens < 1 || groups < 1 || groups > screens) {
        std::fprintf(stderr, "usage: bench_notices [--screens 200] [--groups 4]\n");
        return 2;
    }
    PgCluster pg;
    if (!pg.start() || !pg.psql("ALTER SYSTEM SET max_connections = " + QString::number(screens + 50)) ||
        !statementcounts::enable(pg)) {
        std::fprintf(stderr, "%s\n", qPrintable(pg.lastError()));
        return 1;
    }
    {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg.uri(), {});
        conn.Open();
        liststore::init(conn, 0, 100, 300, {"https://a.example/", "https://b.example/"});
    }
    QString first;
    pg.psql("SELECT min(id) FROM zentrova.biao1", &first);
    QTemporaryDir folder;
    progfolder::setPath(folder.path());
    std::vector<std::unique_ptr<ScreenBeat>> beats;
    for (int i = 0; i < screens; ++i) {
        {
            QSettings ini(folder.path() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Database", pg.uri());
            ini.setValue("Name", QStringLiteral("screen-%1").arg(i));
            ini.setValue("Group", QStringLiteral("g%1").arg(i % groups));
            ini.setValue("Sync", "on");
        }
        beats.emplace_back(ScreenBeat::claim());
    }
    // Each group's run, as its first screen would have begun it.
    for (int g = 0; g < groups; ++g)
        pg.psql(QStringLiteral("INSERT INTO zentrova.timelines (screen_group, start_at, paused_at, page_id, "
                               "offset_ms, passes_left, set_at) VALUES ('g%1', 0, NULL, %2, 0, 100, now())")
                    .arg(g)
                    .arg(first.trimmed()));
    // Every screen listening and through its first reads.
    readsOf(pg, [] {});

    ProgramFolder tools(database::Defaults{}, QStringLiteral("about:blank"));
    QString answered;
    const Reads next = readsOf(pg, [&] {
        QProcess p;
        p.start(tools.ctl(), {"--database", pg.uri(), "--all", "next"});
        p.waitForFinished(120000);
        const QByteArray out = p.readAllStandardOutput();
        // One screen a group is asked; the others follow it in step.
        answered = QStringLiteral("%1 asked, %2 in step with them")
                       .arg(out.count("refused: the screen is starting"))
                       .arg(out.count(": not moved (in step with "));
        if (qEnvironmentVariableIsSet("BENCH_SHOW")) std::fprintf(stderr, "%s", out.constData());
    });
    const Reads one = readsOf(pg, [&] {
        QProcess p;
        p.start(tools.ctl(), {"--database", pg.uri(), "--screen", "screen-0", "status"});
        p.waitForFinished(120000);
    });
    const Reads override = readsOf(pg, [&] {
        pg.psql(
            "BEGIN; INSERT INTO zentrova.overrides (scope, name, url) VALUES ('all', '', "
            "'https://alert.example/'); SELECT pg_notify('zentrova_override', ''); COMMIT;");
    });
    const Reads run = readsOf(pg, [&] {
        pg.psql(
            "BEGIN; UPDATE zentrova.timelines SET start_at = start_at + 1 WHERE screen_group = 'g0'; "
            "SELECT pg_notify('zentrova_timeline', 'g0'); COMMIT;");
    });
    std::printf("%d screens in step in %d groups; reads on the server (commands, override, group's run):\n",
                screens, groups);
    std::printf("%-18s %9s %9s %9s %9s\n", "notice", "commands", "override", "run", "all");
    const auto line = [](const char* what, const Reads& r) {
        std::printf("%-18s %9lld %9lld %9lld %9lld\n", what, r.commands, r.override, r.timeline, r.all());
    };
    line("--all next", next);
    line("one screen's", one);
    line("override", override);
    line("one group's run", run);
    std::printf("(--all next: %s)\n", qPrintable(answered));
    beats.clear();
    return 0;
}
