// What the screens' heartbeat costs the server. One temporary cluster
// (tests/pgcluster.h) reached over loopback TCP, as a fleet's server is
// reached over the network, the tables made by liststore::init, and N
// simulated screens (1,000 by default): each a heartbeat::Link of its own
// (its own connection and server process), no browser. Every screen claims
// its name, then two phases of the same length, each measured the same way:
//
//   idle     the connections open, nothing sent (what 1,000 connected
//            screens cost without a heartbeat);
//   beating  each screen sends its beat (heartbeat::Link::beat, the
//            program's one upsert) every 5 s, the screens' phases spread
//            evenly over the 5 s as screens started at random times would be.
//
// The server's processor time is the time on a processor of every process
// of the cluster (the postmaster and all its children, /proc/<pid>/schedstat)
// over the phase, as a share of one core; statements per second are the
// beats the clients completed and, from the server's side, the transactions
// pg_stat_database counted. A beat's time is from when it was due to its
// answer. The client threads' own time is left out of the server's.
//
//   bench_heartbeat [--screens 1000] [--seconds 60] [--threads 8] [--fsync on|off] [--rounds 1]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "store/connection.h"
#include "store/dberror.h"
#include "store/heartbeat.h"
#include "store/liststore.h"
#include "tests/pgcluster.h"

namespace {

using Clock = std::chrono::steady_clock;

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').mid(0, 3).join(' '));
}

// Nanoseconds on a processor of every process of the cluster, from
// /proc/<pid>/schedstat (the scheduler's own count, not the tick-sampled
// user and system times).
qint64 serverNs(const QString& dataDir) {
    qint64 total = 0;
    for (qint64 pid : PgCluster::processesIn(dataDir)) {
        QFile f(QStringLiteral("/proc/%1/schedstat").arg(pid));
        if (f.open(QIODevice::ReadOnly)) total += f.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

qint64 commits(PgCluster& pg) {
    QString out;
    pg.psql(QStringLiteral("SELECT pg_stat_force_next_flush(); SELECT xact_commit FROM pg_stat_database "
                           "WHERE datname = 'zentrova'"),
            &out);
    return out.trimmed().section('\n', -1).toLongLong();
}

heartbeat::Beat beatOf(int i) {
    heartbeat::Beat b;
    b.name = QStringLiteral("screen-%1").arg(i, 4, 10, QLatin1Char('0'));
    b.group = QStringLiteral("group-%1").arg(i % 10);
    b.host = QStringLiteral("host-%1").arg(i);
    b.version = QStringLiteral("1.1");
    b.instance = QStringLiteral("bench-%1").arg(i);
    b.pid = 10000 + i;
    b.started = QDateTime::currentDateTimeUtc();
    b.pageId = 1;
    b.pageUrl = QStringLiteral("https://intranet.example/board/%1?view=wall").arg(i % 20);
    b.countdown = 5;
    b.passesLeft = 3;
    b.state = QStringLiteral("running");
    b.memoryKb = 250000 + i;
    return b;
}

struct Phase {
    QString name;
    double seconds = 0;
    double serverCorePercent = 0;
    qint64 beats = 0, failed = 0;
    double serverXactPerSecond = 0;
    QList<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int screens = 1000, seconds = 60, threads = 8, rounds = 1;
    bool fsync = true;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--screens")
            screens = args[i + 1].toInt();
        else if (args[i] == "--seconds")
            seconds = args[i + 1].toInt();
        else if (args[i] == "--threads")
            threads = args[i + 1].toInt();
        else if (args[i] == "--rounds")
            rounds = args[i + 1].toInt();
        else if (args[i] == "--fsync")
            fsync = args[i + 1] != "off";
    }
    // A connection a screen: the limit of open files is raised as far as the
    // system lets a process.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }

    PgCluster pg;
    if (!pg.start()) {
        std::fprintf(stderr, "bench_heartbeat: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    // Room for every screen, and the server's writes as a deployed one makes
    // them (the test cluster runs without fsync).
    if (!pg.psql(QStringLiteral("ALTER SYSTEM SET max_connections = %1; ALTER SYSTEM SET fsync = %2;"
                                " ALTER ROLE postgres PASSWORD 'bench'")
                     .arg(screens + 50)
                     .arg(fsync ? "on" : "off"))) {
        std::fprintf(stderr, "bench_heartbeat: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    pg.stop();
    if (!pg.startAgain()) {
        std::fprintf(stderr, "bench_heartbeat: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg.uri(), {});
        conn.Open();
        liststore::init(conn, 0, 3, 5, {"https://intranet.example/board/0"});
    }
    const QString uri = pg.tcpUri();

    // The screens, each thread with every threads-th one.
    std::vector<std::unique_ptr<heartbeat::Link>> links(screens);
    std::vector<heartbeat::Beat> beats(screens);
    QElapsedTimer opening;
    opening.start();
    {
        std::vector<std::thread> openers;
        std::atomic<int> refused{0};
        for (int t = 0; t < threads; ++t)
            openers.emplace_back([&, t] {
                for (int i = t; i < screens; i += threads) {
                    links[i] = std::make_unique<heartbeat::Link>(uri, QStringLiteral("bench"));
                    beats[i] = beatOf(i);
                    try {
                        links[i]->open();
                        if (links[i]->claim(beats[i])) ++refused;
                    } catch (const DbError& e) {
                        std::fprintf(stderr, "screen %d: %s\n", i, qPrintable(e.text()));
                        ++refused;
                    }
                }
            });
        for (auto& o : openers) o.join();
        if (refused > 0) {
            std::fprintf(stderr, "bench_heartbeat: %d screens could not claim their names\n", int(refused));
            return 1;
        }
    }
    std::printf("%d screens connected and claimed their names in %.1f s (fsync %s); %d server processes\n",
                screens, opening.elapsed() / 1000.0, fsync ? "on" : "off",
                int(PgCluster::processesIn(pg.dataDir()).size()));
    std::fflush(stdout);

    std::this_thread::sleep_for(std::chrono::seconds(11));  // the claims counted by the server
    QList<Phase> phases;
    for (int round = 0; round < rounds; ++round) {
        for (const bool beating : {false, true}) {
            Phase p;
            p.name = beating ? QStringLiteral("beating every 5 s") : QStringLiteral("idle, connected");
            std::mutex mutex;
            const qint64 ns0 = serverNs(pg.dataDir());
            const qint64 xact0 = commits(pg);
            const auto start = Clock::now();
            const auto end = start + std::chrono::seconds(seconds);
            if (beating) {
                std::vector<std::thread> workers;
                for (int t = 0; t < threads; ++t)
                    workers.emplace_back([&, t] {
                        QList<double> ms;
                        qint64 done = 0, failed = 0;
                        for (int k = 0;; ++k) {
                            for (int i = t; i < screens; i += threads) {
                                const auto due =
                                    start + std::chrono::milliseconds(k * heartbeat::kBeatSeconds * 1000 +
                                                                      qint64(i) * heartbeat::kBeatSeconds *
                                                                          1000 / screens);
                                if (due >= end) goto finished;
                                std::this_thread::sleep_until(due);
                                heartbeat::Beat& b = beats[i];
                                b.pageId = 1 + (k % 20);
                                b.countdown = 5 - k % 6;
                                try {
                                    if (links[i]->beat(b))
                                        ++done;
                                    else
                                        ++failed;
                                } catch (const DbError&) {
                                    ++failed;
                                }
                                ms << std::chrono::duration<double, std::milli>(Clock::now() - due).count();
                            }
                        }
                    finished:
                        const std::lock_guard lock(mutex);
                        p.ms << ms;
                        p.beats += done;
                        p.failed += failed;
                    });
                for (auto& w : workers) w.join();
            } else {
                std::this_thread::sleep_until(end);
            }
            p.seconds = std::chrono::duration<double>(Clock::now() - start).count();
            p.serverCorePercent = 100.0 * double(serverNs(pg.dataDir()) - ns0) / 1e9 / p.seconds;
            // A server process hands in its counts up to 10 s after its
            // last statement: they are waited for, outside the phase.
            std::this_thread::sleep_for(std::chrono::seconds(11));
            p.serverXactPerSecond = double(commits(pg) - xact0) / p.seconds;
            phases << p;
        }
    }

    std::printf(
        "bench_heartbeat: %d screens on one loopback server, %d s a phase, %d round(s), fsync %s, "
        "%ld cores, load %s\n",
        screens, seconds, rounds, fsync ? "on" : "off", sysconf(_SC_NPROCESSORS_ONLN),
        qPrintable(loadAverage()));
    std::printf(
        "| phase | beats/s (client) | server transactions/s | server CPU, %% of one core | beat p50 ms | "
        "p99 ms | max ms | failed |\n|---|---|---|---|---|---|---|---|\n");
    for (const Phase& p : phases) {
        QList<double> ms = p.ms;
        std::sort(ms.begin(), ms.end());
        auto rank = [&](double q) {
            return ms.isEmpty() ? 0.0 : ms[std::min<qsizetype>(ms.size() - 1, qsizetype(q * ms.size()))];
        };
        std::printf("| %s | %.1f | %.1f | %.1f | %s | %s | %s | %lld |\n", qPrintable(p.name),
                    double(p.beats) / p.seconds, p.serverXactPerSecond, p.serverCorePercent,
                    ms.isEmpty() ? "-" : qPrintable(QString::number(rank(0.5), 'f', 2)),
                    ms.isEmpty() ? "-" : qPrintable(QString::number(rank(0.99), 'f', 2)),
                    ms.isEmpty() ? "-" : qPrintable(QString::number(ms.last(), 'f', 2)), p.failed);
    }
    return 0;
}
