// How fast a change of the list on a PostgreSQL server reaches the screens
// that read it. One temporary cluster, the tables made by liststore::init, one
// writer (this process) and 50 clients of the record layer spread over a few
// child processes (this binary again, in the role "clients"), each client on
// a connection of its own. The writer makes 100 changes, one every 200 ms,
// alternating one page added (liststore::add) and a new switching time
// (liststore::setSettings). A client reads the list (liststore::pages and
// liststore::settings) and notes, for each change, when it first held a list
// at least that new. The figure per change is the time from the writer's
// commit returning to the first and to the last client holding it; the table
// gives p50, p99 and the maximum over the changes.
//
// Two ways of hearing of a change, run the same way in turns:
//   listen  the clients read when their ServerLink signals changed() (the
//           tables' triggers notify every listener of a commit);
//   poll    the clients do not listen (UNLISTEN) and read every 5 s, their
//           phases spread evenly over the 5 s as screens started at random
//           times would be; a read that differs from the last is the news.
//
// Times are CLOCK_MONOTONIC, which every process of one machine shares.
//
//   bench_fleet [--clients 50] [--procs 5] [--changes 100] [--spacing 200]
//               [--poll 5000] [--rounds 1] [--pages 20] [--only listen|poll]
//               [--detail]
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/benchutil.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "tests/childrole.h"
#include "tests/pgcluster.h"

namespace {

qint64 monoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The switching time set by the odd changes: kSecondsBase + the change's
// number; the even ones add a page. Before the first change the time is
// kSecondsStart.
constexpr int kSecondsStart = 5;
constexpr int kSecondsBase = 100;

// The newest change a list read back reflects (-1: none), from its page
// count over `basePages` and its switching time.
int changeReached(int pageCount, int seconds, int basePages) {
    const int adds = pageCount - basePages;
    const int lastOdd = seconds >= kSecondsBase ? seconds - kSecondsBase : -1;
    return std::max(2 * (adds - 1), lastOdd);
}

QString loadAverage() {
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("?");
    const QList<QByteArray> parts = f.readAll().split(' ');
    return QString::fromLatin1(parts.mid(0, 3).join(' '));
}

// ---- the child: a share of the clients --------------------------------------

struct Client {
    std::unique_ptr<Connection> conn;
    int reached = -1;
    bool busy = false, again = false;
    QList<qint64> at;  // when each change was first held, ns; 0 not yet
};

int clientsMain(const QStringList& args) {
    const QString uri = bench::option(args, "--uri", {});
    const int count = bench::option(args, "--clients", "10").toInt();
    const int first = bench::option(args, "--first", "0").toInt();  // global index of the first
    const int total = bench::option(args, "--total", "50").toInt();
    const int changes = bench::option(args, "--changes", "100").toInt();
    const int basePages = bench::option(args, "--base", "0").toInt();
    const bool poll = bench::option(args, "--mode", "listen") == "poll";
    const int pollMs = bench::option(args, "--poll", "5000").toInt();

    std::vector<Client> clients(count);
    int done = 0;
    auto read = [&](Client& c) {
        if (c.busy) {  // a notice that came in with our own read's answer
            c.again = true;
            return;
        }
        c.busy = true;
        do {
            c.again = false;
            try {
                const int n = int(liststore::pages(*c.conn).size());
                const int s = liststore::settings(*c.conn).seconds;
                const qint64 now = monoNs();
                const int reached = std::min(changeReached(n, s, basePages), changes - 1);
                for (int i = c.reached + 1; i <= reached; ++i) c.at[i] = now;
                if (reached > c.reached && reached == changes - 1) ++done;
                c.reached = std::max(c.reached, reached);
            } catch (const DbError& e) {
                std::fprintf(stderr, "bench_fleet client: %s\n", qPrintable(e.text()));
            }
        } while (c.again);
        c.busy = false;
    };

    for (int k = 0; k < count; ++k) {
        Client& c = clients[k];
        c.at = QList<qint64>(changes, 0);
        c.conn = std::make_unique<Connection>();
        c.conn->ConnectionString = liststore::connectionString(uri, {});
        try {
            c.conn->Open();
            if (poll) c.conn->run(QStringLiteral("UNLISTEN *"), {}, QStringLiteral("Polling"));
        } catch (const DbError& e) {
            std::fprintf(stderr, "bench_fleet client: %s\n", qPrintable(e.text()));
            return 1;
        }
        // The list as it is before the first change (and the connection's
        // caches warm).
        read(c);
        if (poll) {
            auto* timer = new QTimer(qApp);
            timer->setTimerType(Qt::PreciseTimer);
            timer->setInterval(pollMs);
            QObject::connect(timer, &QTimer::timeout, qApp, [&, k] { read(clients[k]); });
            const int phase = int(qint64(first + k) * pollMs / std::max(1, total));
            QTimer::singleShot(phase, Qt::PreciseTimer, timer, [timer] { timer->start(); });
            // The first read of its rhythm, at the phase itself.
            QTimer::singleShot(phase, Qt::PreciseTimer, qApp, [&, k] { read(clients[k]); });
        } else {
            QObject::connect(c.conn->server(), &ServerLink::changed, qApp, [&, k] { read(clients[k]); });
        }
    }
    childrole::say(QStringLiteral("ready"));

    // Done when every client holds the last change, or when the writer closes
    // our standard input (it gave up waiting).
    bool eof = false;
    QSocketNotifier in(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&in, &QSocketNotifier::activated, qApp, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
            eof = true;
            in.setEnabled(false);
        }
    });
    while (done < count && !eof) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    QString out;
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < changes; ++i)
            out += QStringLiteral("T %1 %2 %3\n").arg(first + k).arg(i).arg(clients[k].at[i]);
    std::fputs(out.toUtf8().constData(), stdout);
    childrole::say(QStringLiteral("end"));
    return 0;
}

// ---- the writer and the figures -------------------------------------------

struct Spread {
    double p50 = 0, p99 = 0, max = 0, min = 0;
};

// Nearest-rank percentiles.
Spread spread(QList<double> v) {
    Spread s;
    if (v.isEmpty()) return s;
    std::sort(v.begin(), v.end());
    auto rank = [&](double p) {
        return v[std::clamp(qsizetype(std::ceil(p * v.size())) - 1, qsizetype(0), v.size() - 1)];
    };
    s.p50 = rank(0.50);
    s.p99 = rank(0.99);
    s.max = v.last();
    s.min = v.first();
    return s;
}

struct Result {
    QList<double> first, last;  // ms per change
    // The last client from the writer's call starting (BEGIN sent): the
    // clients can hear of the commit before the writer's COMMIT returns.
    QList<double> lastFromStart;
    QList<double> commit;  // the writer's change, start to return, ms
    int missing = 0;       // (client, change) pairs never held
    int changes = 0;
    bool ok = true;
};

struct Setup {
    int clients = 50, procs = 5, changes = 100, spacing = 200, poll = 5000, pages = 20;
    bool detail = false;  // each change on standard error
};

void runMode(PgCluster& pg, Connection& writer, const Setup& su, bool poll, Result& res) {
    // The list as every run starts it: the switching time reset, the page
    // count read.
    liststore::Settings st = liststore::settings(writer);
    st.seconds = kSecondsStart;
    liststore::setSettings(writer, st);
    const int base = int(liststore::pages(writer).size());

    std::vector<std::unique_ptr<QProcess>> kids;
    int first = 0;
    for (int p = 0; p < su.procs; ++p) {
        const int n = su.clients / su.procs + (p < su.clients % su.procs ? 1 : 0);
        if (n == 0) continue;
        auto kid = std::make_unique<QProcess>();
        childrole::start(
            *kid, "clients",
            {"--uri", pg.uri(), "--clients", QString::number(n), "--first", QString::number(first), "--total",
             QString::number(su.clients), "--changes", QString::number(su.changes), "--base",
             QString::number(base), "--mode", poll ? "poll" : "listen", "--poll", QString::number(su.poll)});
        first += n;
        kids.push_back(std::move(kid));
    }
    for (auto& kid : kids) {
        QStringList seen;
        if (!childrole::waitForLine(*kid, "ready", seen, 60000)) {
            std::fprintf(stderr, "bench_fleet: a client process did not start: %s\n",
                         qPrintable(seen.join(' ')));
            res.ok = false;
            return;
        }
    }
    // The pollers' rhythm starts with them; let them all be in it.
    bench::runFor(poll ? 500 : 200);

    QList<qint64> committed(su.changes, 0), started(su.changes, 0);
    const qint64 start = monoNs();
    for (int i = 0; i < su.changes; ++i) {
        const qint64 due = start + qint64(i) * su.spacing * 1000000;
        while (monoNs() < due) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 left = (due - monoNs()) / 1000;
            if (left > 2000) ::usleep(1000);
        }
        const qint64 t0 = started[i] = monoNs();
        if (i % 2 == 0) {
            liststore::add(
                writer,
                {QStringLiteral("http://127.0.0.1:9/fleet/%1/%2").arg(poll ? "poll" : "listen").arg(i)});
        } else {
            st.seconds = kSecondsBase + i;
            liststore::setSettings(writer, st);
        }
        committed[i] = monoNs();
        res.commit << double(committed[i] - t0) / 1e6;
    }

    // Every client has had time to hear of the last change (a whole poll
    // period and then some).
    const int grace = (poll ? su.poll : 0) + 10000;
    QElapsedTimer waited;
    waited.start();
    QStringList lines;
    for (auto& kid : kids) {
        const int left = std::max<int>(1000, grace - int(waited.elapsed()));
        if (!childrole::waitForLine(*kid, "end", lines, left)) {
            kid->closeWriteChannel();
            childrole::waitForLine(*kid, "end", lines, 10000);
        }
        kid->closeWriteChannel();
        kid->waitForFinished(10000);
        lines += childrole::remainingLines(*kid);
    }
    QList<qint64> firstAt(su.changes, 0), lastAt(su.changes, 0);
    QList<int> heldBy(su.changes, 0);
    for (const QString& line : lines) {
        const QStringList f = line.split(' ');
        if (f.size() != 4 || f[0] != "T") continue;
        const int i = f[2].toInt();
        const qint64 t = f[3].toLongLong();
        if (i < 0 || i >= su.changes) continue;
        if (t == 0) continue;
        ++heldBy[i];
        if (!firstAt[i] || t < firstAt[i]) firstAt[i] = t;
        if (!lastAt[i] || t > lastAt[i]) lastAt[i] = t;
    }
    for (int i = 0; i < su.changes; ++i) {
        // A client that never reported counts as not holding it.
        res.missing += su.clients - heldBy[i];
        if (heldBy[i] == 0) continue;
        res.first << double(firstAt[i] - committed[i]) / 1e6;
        if (heldBy[i] != su.clients) continue;
        res.last << double(lastAt[i] - committed[i]) / 1e6;
        res.lastFromStart << double(lastAt[i] - started[i]) / 1e6;
        if (su.detail)
            std::fprintf(stderr, "%s change %d (%s): writer's call %.1f ms, first %.1f ms, last %.1f ms\n",
                         poll ? "poll" : "listen", i, i % 2 ? "settings" : "page",
                         (committed[i] - started[i]) / 1e6, (firstAt[i] - committed[i]) / 1e6,
                         res.last.last());
    }
    res.changes += su.changes;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (childrole::role(argc, argv) == "clients") return clientsMain(childrole::arguments(argc, argv));

    const QStringList args = app.arguments();
    Setup su;
    su.clients = std::max(1, bench::option(args, "--clients", "50").toInt());
    su.procs = std::clamp(bench::option(args, "--procs", "5").toInt(), 1, su.clients);
    su.changes = std::max(2, bench::option(args, "--changes", "100").toInt());
    su.spacing = std::max(1, bench::option(args, "--spacing", "200").toInt());
    su.poll = std::max(1, bench::option(args, "--poll", "5000").toInt());
    su.pages = std::max(1, bench::option(args, "--pages", "20").toInt());
    su.detail = args.contains("--detail");
    const int rounds = std::max(1, bench::option(args, "--rounds", "1").toInt());
    const QString only = bench::option(args, "--only", {});

    if (const QString why = PgCluster::missing(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(why));
        return 1;
    }
    PgCluster pg;
    if (!pg.start()) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(pg.lastError()));
        return 1;
    }
    Connection writer;
    writer.ConnectionString = liststore::connectionString(pg.uri(), {});
    QStringList pages;
    for (int i = 0; i < su.pages; ++i) pages << QStringLiteral("http://127.0.0.1:9/page%1").arg(i);
    try {
        writer.Open();
        liststore::init(writer, 1, 0, kSecondsStart, pages);
    } catch (const DbError& e) {
        std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(e.text()));
        return 1;
    }

    const QString loadBefore = loadAverage();
    Result res[2];
    const char* names[2] = {"listen (changed())", "poll every %1 s"};
    for (int r = 0; r < rounds; ++r) {
        for (int m = 0; m < 2; ++m) {
            if ((only == "listen" && m == 1) || (only == "poll" && m == 0)) continue;
            try {
                runMode(pg, writer, su, m == 1, res[m]);
            } catch (const DbError& e) {
                std::fprintf(stderr, "bench_fleet: %s\n", qPrintable(e.text()));
                res[m].ok = false;
            }
            std::fprintf(stderr, "bench_fleet: round %d, %s done\n", r + 1, m ? "poll" : "listen");
        }
    }
    const QString loadAfter = loadAverage();

    std::printf(
        "bench_fleet: %d clients in %d processes, one writer, %d changes %d ms apart (page added / switching "
        "time set, in turn), %d round(s); ms from the writer's commit returning; load average before %s, "
        "after %s\n",
        su.clients, su.procs, su.changes, su.spacing, rounds, qPrintable(loadBefore), qPrintable(loadAfter));
    QList<QStringList> rows{{"clients hear by", "changes", "last client p50", "p99", "max",
                             "first client p50", "p99", "max", "last p99 from the writer's call",
                             "(client, change) never held", "writer's call p50",
                             "target: last p99 <= 200 ms"}};
    for (int m = 0; m < 2; ++m) {
        if (res[m].changes == 0) continue;
        const Spread l = spread(res[m].last), f = spread(res[m].first), c = spread(res[m].commit),
                     ls = spread(res[m].lastFromStart);
        const bool complete = res[m].ok && res[m].last.size() == res[m].changes;
        QString verdict = m ? QString()
                            : (!complete ? "MISS (not every change reached every client)"
                                         : (l.p99 <= 200 ? "PASS" : "MISS"));
        rows << QStringList{m ? QString::fromLatin1(names[1]).arg(su.poll / 1000.0) : QString(names[0]),
                            QString::number(res[m].changes),
                            bench::ms(l.p50),
                            bench::ms(l.p99),
                            bench::ms(l.max),
                            bench::ms(f.p50),
                            bench::ms(f.p99),
                            bench::ms(f.max),
                            bench::ms(ls.p99),
                            QString::number(res[m].missing),
                            bench::ms(c.p50),
                            verdict};
    }
    bench::printTable(rows);
    return 0;
}
