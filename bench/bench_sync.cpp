// How closely the screens of one group cut together. Eight real programs,
// each over the whole of an X server of its own, one list of three pages of
// distinct colours on one loopback PostgreSQL server and one loopback web
// server, all running at the same time: four of group "lobby" with Sync=on,
// and four of group "hall" without it, started a second apart (a run of its
// own each, as without Sync). One thread a display reads a few pixels in
// the middle of the screen every millisecond or so (XGetImage on a
// connection of its own), each reading stamped on the monotonic clock; a
// change of colour is that display's cut.
//
// For each switch of the first screen of a group, the same switch on the
// other three (the change to the same colour nearest in time): the spread of
// the four instants (latest minus earliest), p50, p99 and max; for the group
// in step, each cut's distance from the instant its run on the server names
// (the cut seen on screen minus the instant: the cut's lateness, the
// frame's way to the display included). Midway, one screen of the group in
// step is killed and started again: the spread of the switches after it
// shows the group's page again is given apart.
//
//   bench_sync [--cuts 100] [--page 3] [--no-restart]
#include <QCoreApplication>
#include <QDateTime>
#include <QSettings>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "store/connection.h"
#include "store/liststore.h"
#include "tests/loopserver.h"
#include "tests/pgcluster.h"
#include "tests/programfolder.h"
#include "tests/xdisplay.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

const QList<QRgb> kColours{qRgb(200, 40, 40), qRgb(40, 200, 40), qRgb(40, 40, 200)};
const QRect kSpot(398, 298, 4, 4);  // the middle of an 800x600 screen

int colourOf(const QImage& image) {
    if (image.isNull()) return -2;
    for (int i = 0; i < kColours.size(); ++i)
        if (xdisplay::pixelsOf(image, kColours[i], 10) == qsizetype(image.width()) * image.height()) return i;
    return -1;
}

double steadyMs() {
    return std::chrono::duration<double, std::milli>(SteadyClock::now().time_since_epoch()).count();
}

// One display read in a loop on a thread of its own.
struct Sampler {
    struct Change {
        double ms;  // steady clock
        int colour;
    };
    QString display;
    std::vector<Change> changes;
    double longestGapMs = 0;
    qint64 reads = 0;
    std::thread thread;

    void run(const std::atomic<bool>& stop) {
        xdisplay::Other x(display);
        if (!x.isOpen()) return;
        int last = -3;
        double previous = -1;
        while (!stop.load()) {
            const int c = colourOf(x.grab(kSpot));
            const double now = steadyMs();
            if (previous >= 0) longestGapMs = std::max(longestGapMs, now - previous);
            previous = now;
            ++reads;
            if (c != last) {
                changes.push_back({now, c});
                last = c;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
};

struct Screen {
    QString name, group;
    bool inStep = false;
    std::unique_ptr<bench::XServer> x;
    std::unique_ptr<ProgramFolder> folder;
    std::unique_ptr<bench::Launch> launch;
    Sampler sampler;
};

double percentile(QList<double> v, double p) {
    if (v.isEmpty()) return NAN;
    std::sort(v.begin(), v.end());
    const qsizetype i =
        std::min<qsizetype>(v.size() - 1, qsizetype(std::ceil(p / 100.0 * double(v.size())) - 1));
    return v[std::max<qsizetype>(i, 0)];
}

// The switches of a group: for each change of the first screen to a page
// colour after `fromMs` (and before `toMs`), the same change on each other
// screen, nearest in time within a cycle; the instants of the four.
QList<QList<double>> switchesOf(const QList<Screen*>& group, double fromMs, double toMs, double cycleMs) {
    QList<QList<double>> out;
    for (const Sampler::Change& c : group[0]->sampler.changes) {
        if (c.colour < 0 || c.ms < fromMs || c.ms > toMs) continue;
        QList<double> at{c.ms};
        for (qsizetype s = 1; s < group.size(); ++s) {
            double best = NAN;
            for (const Sampler::Change& o : group[s]->sampler.changes)
                if (o.colour == c.colour && std::abs(o.ms - c.ms) < cycleMs / 2 &&
                    (std::isnan(best) || std::abs(o.ms - c.ms) < std::abs(best - c.ms)))
                    best = o.ms;
            if (std::isnan(best)) break;
            at << best;
        }
        if (at.size() == group.size()) out << at;
    }
    return out;
}

QList<double> spreads(const QList<QList<double>>& switches) {
    QList<double> out;
    for (const QList<double>& s : switches)
        out << *std::max_element(s.begin(), s.end()) - *std::min_element(s.begin(), s.end());
    return out;
}

QStringList row(const QString& name, const QList<double>& v) {
    return {name, QString::number(v.size()), bench::ms(percentile(v, 50)), bench::ms(percentile(v, 99)),
            bench::ms(percentile(v, 100))};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int cuts = bench::option(args, "--cuts", "100").toInt();
    const int pageSeconds = std::max(bench::option(args, "--page", "3").toInt(), 1);
    const bool restart = !args.contains("--no-restart");
    const double pageMs = pageSeconds * 1000.0;

    PgCluster pg;
    if (!pg.start()) {
        qCritical("no PostgreSQL server: %s", qPrintable(pg.lastError()));
        return 1;
    }
    LoopServer web;
    web.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(90, 90, 90))});
    for (int i = 0; i < 3; ++i)
        web.setReply("/page" + QByteArray::number(i + 1),
                     LoopServer::Reply{200, "text/html", LoopServer::colourPage(kColours[i])});
    {
        Connection conn;
        conn.ConnectionString = liststore::connectionString(pg.uri(), {});
        conn.Open();
        // Automatic, passes enough for the run; the countdown's seconds are
        // one less than the time on screen.
        liststore::init(conn, 0, 30000, pageSeconds - 1,
                        {web.url("/page1"), web.url("/page2"), web.url("/page3")});
    }

    std::vector<std::unique_ptr<Screen>> screens;
    for (int i = 0; i < 8; ++i) {
        auto s = std::make_unique<Screen>();
        s->inStep = i < 4;
        s->group = s->inStep ? "lobby" : "hall";
        s->name = QStringLiteral("%1-%2").arg(s->group).arg(i % 4);
        s->x = std::make_unique<bench::XServer>("800x600x24");
        if (s->x->display.isEmpty()) {
            qCritical("Xvfb did not start");
            return 1;
        }
        s->sampler.display = s->x->display;
        screens.push_back(std::move(s));
    }
    const database::Defaults d;
    const auto startOn = [&](Screen& s) {
        s.launch = std::make_unique<bench::Launch>();
        if (!s.folder) {
            s.folder = std::make_unique<ProgramFolder>(d, web.url("/start"));
            QSettings ini(s.folder->path() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Database", pg.uri());
            ini.setValue("Name", s.name);
            ini.setValue("Group", s.group);
            if (s.inStep) ini.setValue("Sync", "on");
        }
        s.launch->setEnv("DISPLAY", s.x->display);
        return s.launch->start(s.folder->program(), {"--fullscreen"});
    };

    std::atomic<bool> stop{false};
    for (auto& s : screens) s->sampler.thread = std::thread([&stop, p = s.get()] { p->sampler.run(stop); });
    // The group in step all at once; the others a second apart.
    for (auto& s : screens) {
        if (!startOn(*s)) {
            qCritical("a program did not start");
            return 1;
        }
        if (!s->inStep) bench::runFor(1000);
    }
    const auto showsPages = [&] {
        for (auto& s : screens)
            if (s->sampler.changes.empty() || s->sampler.changes.back().colour < 0) return false;
        return true;
    };
    if (!bench::waitUntil(showsPages, 120000)) {
        qCritical("not every screen shows a page");
        stop = true;
        for (auto& s : screens) s->sampler.thread.join();
        return 1;
    }
    // A switch of warming up.
    bench::runFor(int(pageMs) + 500);
    const double from = steadyMs();
    // The wall clock against the monotonic one, for the run's instants.
    const double wallMinusSteady = double(QDateTime::currentMSecsSinceEpoch()) - steadyMs();
    double killedAt = NAN, backAt = NAN;
    const int total = cuts + 1;
    if (restart) {
        bench::runFor(int(pageMs * total / 2));
        Screen& victim = *screens[3];
        killedAt = steadyMs();
        victim.launch->stop();
        bench::runFor(2000);
        startOn(victim);
        const size_t before = victim.sampler.changes.size();
        bench::waitUntil(
            [&] {
                const auto& ch = victim.sampler.changes;
                return ch.size() > before && ch.back().colour >= 0;
            },
            60000);
        backAt = steadyMs();
        bench::runFor(int(pageMs * total / 2));
    } else {
        bench::runFor(int(pageMs * total));
    }
    const double to = steadyMs();
    QString run;
    pg.psql(
        "SELECT start_at, coalesce(paused_at, -1), offset_ms FROM zentrova.timelines WHERE screen_group = "
        "'lobby'",
        &run);
    stop = true;
    for (auto& s : screens) s->sampler.thread.join();
    for (auto& s : screens) s->launch->stop();

    QList<Screen*> inStep, alone;
    for (auto& s : screens) (s->inStep ? inStep : alone) << s.get();
    const double cycle = 3 * pageMs;
    QList<QList<double>> stepped;
    QList<double> after;
    if (restart) {
        stepped = switchesOf(inStep, from, killedAt, cycle);
        // After it rejoined: from its first page on.
        const QList<QList<double>> rejoined = switchesOf(inStep, backAt + 1, to, cycle);
        stepped << rejoined;
        after = spreads(rejoined);
    } else {
        stepped = switchesOf(inStep, from, to, cycle);
    }
    const QList<QList<double>> separate = switchesOf(alone, from, to, cycle);

    // Each cut of the group in step against its instant on the run.
    QList<double> late;
    const QStringList v = run.trimmed().split('|');
    if (v.size() == 3 && v[1].toLongLong() < 0) {
        const double begun = v[0].toDouble() - v[2].toDouble();
        for (const QList<double>& s : stepped)
            for (double t : s) {
                const double wall = t + wallMinusSteady;
                const double instant = begun + std::round((wall - begun) / pageMs) * pageMs;
                late << wall - instant;
            }
    }
    QList<double> lateAbs;
    for (double l : late) lateAbs << std::abs(l);

    double gap = 0;
    qint64 reads = 0;
    for (auto& s : screens) {
        gap = std::max(gap, s->sampler.longestGapMs);
        reads += s->sampler.reads;
    }
    printf(
        "%d cuts asked of %.0f s pages, 8 programs at once; pixels read every %.2f ms on average per display"
        " (longest gap %.1f ms)\n",
        cuts, pageMs / 1000, (to - from) * 8 / double(std::max<qint64>(reads, 1)), gap);
    QList<QStringList> table{
        {"spread of the four cuts of a switch", "switches", "p50 ms", "p99 ms", "max ms"}};
    table << row("Sync=on, one group's run", spreads(stepped));
    table << row("without Sync, started 1 s apart", spreads(separate));
    if (restart) table << row("Sync=on, after one screen restarted", after);
    bench::printTable(table);
    printf("\n");
    QList<QStringList> instants{
        {"cut on screen vs its instant (Sync=on)", "cuts", "p50 ms", "p99 ms", "max ms"}};
    instants << row("|seen - instant|", lateAbs);
    double sum = 0;
    for (double l : late) sum += l;
    bench::printTable(instants);
    printf("mean lateness %.1f ms (the cut seen minus the run's instant)\n",
           late.isEmpty() ? NAN : sum / double(late.size()));
    if (restart)
        printf("one screen killed %.1f s into the run, back on the group's page %.1f s after its kill\n",
               (killedAt - from) / 1000, (backAt - killedAt) / 1000);
    return 0;
}
