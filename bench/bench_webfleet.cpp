// The screens' part of zentrovactl serve's page, through its HTTP API, beside
// zentrovactl doing the same, both interleaved in one run. One temporary
// cluster (tests/pgcluster.h), N simulated screens of the record layer
// (tests/simscreens.h, 50 by default: each its own connection answering its
// rows on the commands' notice), serve on a loopback port.
//
//   rows      GET /api/fleet (what the page polls every 3 s while the
//             screens are shown), answered and read by this process; beside
//             `zentrovactl screens --json` (start to exit) and the rows read
//             in this process over a connection held open (the floor: no
//             HTTP, no process)
//   --all next  POST /api/fleet/command to every screen, answered when all
//             have answered; beside `zentrovactl --all next` and
//             remotectl::ask in this process (the floor)
//
//   bench_webfleet [--screens 50] [--runs 20]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <cstdio>

#include "bench/benchutil.h"
#include "ctl/remote.h"
#include "store/connection.h"
#include "store/heartbeat.h"
#include "store/liststore.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/simscreens.h"
#include "tests/webserve.h"

namespace {

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

double since(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e6;
}

QStringList row(const QString& what, const QList<double>& v) {
    return {what, QString::number(v.size()), bench::ms(bench::median(v)),
            bench::ms(v.isEmpty() ? 0 : *std::max_element(v.begin(), v.end()))};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int screens = 50, runs = 20;
    if (const qsizetype i = app.arguments().indexOf("--screens"); i > 0)
        screens = app.arguments().value(i + 1).toInt();
    if (const qsizetype i = app.arguments().indexOf("--runs"); i > 0)
        runs = app.arguments().value(i + 1).toInt();
    if (!PgCluster::missing().isEmpty()) {
        std::printf("bench_webfleet: skipped: %s\n", qPrintable(PgCluster::missing()));
        return 0;
    }
    PgCluster pg;
    if (!pg.start()) {
        std::fprintf(stderr, "bench_webfleet: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    const QString uri = pg.uri();
    {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(uri, {});
        conn.Open();
        liststore::init(conn, 0, 100, 300, {"about:blank"});
    }
    SimScreens sims(uri, [](const QString&, const remote::Command& c) { return okAnswer(c); });
    for (int i = 0; i < screens; ++i)
        if (!sims.add(QStringLiteral("sim-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("sim")))
            return 1;
    if (!sims.start(8)) {
        std::fprintf(stderr, "bench_webfleet: the simulated screens do not listen\n");
        return 1;
    }
    ProgramFolder folder(database::Defaults{}, QStringLiteral("about:blank"));
    WebServe web(folder, {"--database", uri});
    const QByteArray token = web.signIn();
    if (!web.started() || token.isEmpty()) {
        std::fprintf(stderr, "bench_webfleet: serve did not start: %s\n", qPrintable(web.errors()));
        return 1;
    }
    heartbeat::Link link(uri, QString());
    link.open();
    const QStringList base{"--database", uri};
    const QByteArray next = QJsonDocument(QJsonObject{{"scope", "all"}, {"command", "next"}}).toJson();
    remotectl::Scope all;
    all.kind = remotectl::Scope::Kind::All;

    std::printf("bench_webfleet: %d simulated screens, %d runs each; load %s; %d cores\n", screens, runs,
                qPrintable(loadAverage()), QThread::idealThreadCount());
    QList<double> getRows, ctlRows, floorRows, postNext, ctlNext, floorNext;
    for (int i = 0; i <= runs; ++i) {
        // The simulated screens do not beat: their rows made alive again,
        // out of the clock.
        pg.psql(QStringLiteral("UPDATE zentrova.screens SET last_seen = now()"));
        const bool warm = i == 0;
        QElapsedTimer t;
        t.start();
        const WebServe::Reply got = web.request("GET", QStringLiteral("api/fleet"));
        const double g = since(t);
        t.start();
        const CtlRun listed = runCtl(folder, base + QStringList{"screens", "--json"});
        const double c = since(t);
        t.start();
        const qsizetype n = link.rows().size();
        const double f = since(t);
        if (got.status != 200 || listed.status != 0 || n != screens ||
            QJsonDocument::fromJson(got.body).object().value("screens").toArray().size() != screens) {
            std::fprintf(stderr, "bench_webfleet: the rows: %d, %d, %lld\n", got.status, listed.status,
                         qint64(n));
            return 1;
        }
        t.start();
        const WebServe::Reply asked = web.request("POST", QStringLiteral("api/fleet/command"), next, token);
        const double p = since(t);
        t.start();
        const CtlRun ran = runCtl(folder, base + QStringList{"--all", "next"});
        const double cn = since(t);
        QString err;
        QTextStream errs(&err);
        t.start();
        const remotectl::Outcome o = remotectl::ask(all, QStringLiteral("next"), QString(), uri, errs);
        const double fn = since(t);
        const QJsonObject a = QJsonDocument::fromJson(asked.body).object();
        if (asked.status != 200 || a.value("status").toInt() != 0 ||
            a.value("screens").toArray().size() != screens || ran.status != 0 || o.status != 0 ||
            o.screens.size() != screens) {
            std::fprintf(stderr, "bench_webfleet: --all next: %d %s, %d, %d\n", asked.status,
                         asked.body.left(200).constData(), ran.status, o.status);
            return 1;
        }
        if (warm) continue;
        getRows << g;
        ctlRows << c;
        floorRows << f;
        postNext << p;
        ctlNext << cn;
        floorNext << fn;
    }
    std::printf("\nthe screens' rows (ms)\n");
    bench::printTable({{"", "runs", "p50", "max"},
                       row("GET /api/fleet", getRows),
                       row("zentrovactl screens --json, start to exit", ctlRows),
                       row("the rows over an open connection (floor)", floorRows)});
    std::printf("\n--all next to %d screens, all answered (ms)\n", screens);
    bench::printTable({{"", "runs", "p50", "max"},
                       row("POST /api/fleet/command", postNext),
                       row("zentrovactl --all next, start to exit", ctlNext),
                       row("remotectl::ask in this process (floor)", floorNext)});
    return 0;
}
