// A page that scrolls (scroll=on) as the page itself sees it: the real
// program in automatic mode over the whole screen, its list a colour page, a
// page three screens tall with scroll=on and its own seconds (20 by default,
// so it scrolls for 21 s), and a page that takes its renderer a while to build
// (20,000 rows), prepared under the tall one during its last Preload + 1
// seconds (Preload=3, the default). The tall page notes performance.now() and
// scrollY on every animation frame and sends them in batches every 250 ms to
// the loopback server.
//
// Beside it at the same time, each on an X server of its own started here
// the same way with the same screen (so that neither draws over the other or
// shares its X server's time), a bare QWebEngineView over the whole screen
// shows the same page and scrolls it with the program's own scroll script
// over the same time (bare_browser --scroll), loading it again at the
// program's pace. The bare view is composed in software with its heap
// trimmed, as the program does for itself on a machine without a graphics
// card; it prepares nothing, so its figures in the lead are those of a page
// that scrolls and nothing else.
//
// Per showing, over its scroll time (from 2 s, the top rest, before the
// first frame that moved): frames drawn (the page's animation frames, each
// stamped with its frame's time, so that a frame its renderer missed shows as
// a gap twice as long), the share of the travel's frames where the position
// advanced, frames that stood still at the even pace (away from the eased
// quarter seconds at both ends), the longest gap between frames, in the whole
// time and in the lead, and between two advances in the travel; the
// processor time of each process tree (the program or the bare browser and
// their QtWebEngineProcess helpers, utime + stime from /proc every 100 ms, a
// helper that ended counted to its last reading) and of its X server.
//
// --bare default puts the bare view composed the way Qt picks by default
// (OpenGL, llvmpipe here) in its place.
//
//   bench_scroll [--rounds 2] [--showings 2] [--seconds 20] [--screen 1280x1024x24]
//                [--bare software|default]
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "tests/loopserver.h"
#include "tests/programfolder.h"

namespace {

// The program's page times: each page stays its seconds and one more.
constexpr int kOtherSeconds = 3;
constexpr int kLeadMs = (3 + 1) * 1000;  // Preload=3, then the countdown's last second
constexpr int kStallMs = 50;
// The scroll script's rest at each end and the eased part at each end of
// its move (ui/scripts/scroll.js).
double restMs(double total) {
    return std::min(2000.0, total / 5);
}
double easeMs(double total) {
    return std::min((total - 2 * restMs(total)) * 0.1, 250.0);
}

QByteArray tallPage() {
    return "<!doctype html><html><head><title>tall</title><style>html,body{margin:0}</style></head><body>"
           "<div style='height:300vh;background:linear-gradient(#143,#4a8,#dc8)'></div><script>"
           // Loaded again, the page starts at its top (as a new view of it
           // does), not where it was left.
           "history.scrollRestoration = 'manual';"
           "var id = Math.random().toString(36).slice(2, 10), seq = 0, buf = [];"
           "function f(t) { buf.push(t.toFixed(1) + ':' + Math.round(scrollY)); requestAnimationFrame(f); }"
           "requestAnimationFrame(f);"
           "setInterval(function () {"
           "  if (!buf.length) return;"
           "  var r = document.scrollingElement;"
           "  fetch('/report?' + id + '&' + (seq++) + '&' + performance.timeOrigin.toFixed(1) + '&' +"
           "        innerWidth + 'x' + innerHeight + '&' + (r.scrollHeight - r.clientHeight) + '&' + "
           "buf.join(','));"
           "  buf = [];"
           "}, 250);"
           "</script></body></html>";
}

QByteArray heavyPage() {
    return "<!doctype html><html><body><script>"
           "for(var i=0;i<20000;i++){var d=document.createElement('div');d.textContent='row '+i;"
           "d.style.cssText='padding:2px;border:1px solid #'+(i%9)+'8'+(i%7);document.body.appendChild(d);}"
           "</script></body></html>";
}

// Processor time of the processes below each watched root, read every
// 100 ms on a thread of its own.
struct Reading {
    qint64 at;  // ms since the epoch, the clock the page's samples are on
    QHash<qint64, qint64> cpuMs;
};
class CpuWatch {
public:
    static constexpr int kRoots = 4;
    std::atomic<qint64> roots[kRoots] = {0, 0, 0, 0};
    CpuWatch() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                Reading r[kRoots];
                for (int k = 0; k < kRoots; ++k) {
                    r[k].at = QDateTime::currentMSecsSinceEpoch();
                    if (const qint64 root = roots[k])
                        for (qint64 pid : bench::processTree(root))
                            r[k].cpuMs.insert(pid, procinfo::cpuMs(pid));
                }
                {
                    std::lock_guard<std::mutex> g(m_lock);
                    for (int k = 0; k < kRoots; ++k)
                        if (!r[k].cpuMs.isEmpty()) m_readings[k] << r[k];
                }
                for (int i = 0; i < 10 && !m_stop; ++i) QThread::msleep(10);
            }
        });
    }
    ~CpuWatch() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Seconds used by root k's tree from `from` to `to` (ms since the
    // epoch): from the last reading at or before `from` to the first at or
    // after `to`; a process that came between counts from 0, one that ended
    // to its last reading. Empty when the readings do not cover the span.
    std::optional<double> seconds(int k, qint64 from, qint64 to) {
        std::lock_guard<std::mutex> g(m_lock);
        const QList<Reading>& rs = m_readings[k];
        qsizetype a = -1, b = -1;
        for (qsizetype i = 0; i < rs.size(); ++i) {
            if (rs[i].at <= from) a = i;
            if (b < 0 && rs[i].at >= to) b = i;
        }
        if (a < 0 || b < 0) return std::nullopt;
        QHash<qint64, qint64> last;
        for (qsizetype i = a; i <= b; ++i)
            for (auto it = rs[i].cpuMs.cbegin(); it != rs[i].cpuMs.cend(); ++it) last[it.key()] = it.value();
        qint64 ms = 0;
        for (auto it = last.cbegin(); it != last.cend(); ++it)
            ms += it.value() - rs[a].cpuMs.value(it.key(), 0);
        return ms / 1000.0;
    }

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    QList<Reading> m_readings[kRoots];
    std::thread m_thread;
};

// What one showing of the tall page told its server.
struct Showing {
    QString viewport;
    int bottom = 0;
    double origin = 0;                             // performance.timeOrigin, ms since the epoch
    QMap<int, QList<QPair<double, int>>> batches;  // by sequence number: (time, scrollY)
};

// The reports on a server, by page load.
QHash<QByteArray, Showing> showingsOn(const LoopServer& server) {
    QHash<QByteArray, Showing> out;
    for (const LoopServer::Hit& h :
         server.hits([](const QByteArray& p) { return p.startsWith("/report?"); })) {
        const QList<QByteArray> f = h.path.mid(8).split('&');
        if (f.size() < 6) continue;
        Showing& s = out[f[0]];
        s.origin = f[2].toDouble();
        s.viewport = QString::fromLatin1(f[3]);
        s.bottom = std::max(s.bottom, f[4].toInt());
        QList<QPair<double, int>>& batch = s.batches[f[1].toInt()];
        for (const QByteArray& sample : f[5].split(',')) {
            const qsizetype colon = sample.indexOf(':');
            if (colon > 0) batch << qMakePair(sample.left(colon).toDouble(), sample.mid(colon + 1).toInt());
        }
    }
    return out;
}

struct Figures {
    QString viewport;
    int lostBatches = 0;
    int frames = 0;        // in the scroll time
    double frameMs = 0;    // median time between frames
    int travelFrames = 0;  // from the first frame that moved to the first at the bottom
    int advanced = 0;      // of those after the first, the ones further down than the one before
    int stillEven = 0;     // frames that stood still away from the eased ends
    double worstFrameGap = 0, worstLeadGap = 0, worstAdvanceGap = 0;
    qint64 from = 0, to = 0, leadFrom = 0;  // the scroll time and its lead, ms since the epoch
};

// The figures of a showing that scrolled all its time (total ms), or none.
std::optional<Figures> figuresOf(const Showing& s, double total) {
    QList<QPair<double, int>> samples;
    Figures f;
    f.viewport = s.viewport;
    int expected = 0;
    for (auto it = s.batches.cbegin(); it != s.batches.cend(); ++it) {
        f.lostBatches += it.key() - expected;
        expected = it.key() + 1;
        samples << it.value();
    }
    // The first frame that moved from the top, and the first at the bottom.
    qsizetype top = -1, moved = -1, arrived = -1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (top < 0 && samples[i].second == 0) top = i;
        if (top >= 0 && moved < 0 && samples[i].second > 0) moved = i;
        if (moved >= 0 && arrived < 0 && s.bottom > 0 && samples[i].second >= s.bottom) arrived = i;
    }
    if (moved < 0 || arrived < 0) return std::nullopt;
    const double start = samples[moved].first - restMs(total);
    const double end = start + total;
    // The last batch or so of the bottom rest goes with the page.
    if (samples.last().first < end - 600) return std::nullopt;
    const double lead = end - kLeadMs;
    const double ease = easeMs(total);
    const double travelFrom = samples[moved].first, travelTo = samples[arrived].first;
    QList<double> gaps;
    double lastAdvance = travelFrom;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const double t = samples[i].first;
        if (t < start || t > end) continue;
        ++f.frames;
        if (i == 0 || samples[i - 1].first < start) continue;
        const double gap = t - samples[i - 1].first;
        gaps << gap;
        f.worstFrameGap = std::max(f.worstFrameGap, gap);
        if (samples[i - 1].first >= lead) f.worstLeadGap = std::max(f.worstLeadGap, gap);
        if (i > moved && i <= arrived) {
            ++f.travelFrames;
            if (samples[i].second > samples[i - 1].second) {
                ++f.advanced;
                f.worstAdvanceGap = std::max(f.worstAdvanceGap, t - lastAdvance);
                lastAdvance = t;
            } else if (t > travelFrom + ease && t < travelTo - ease) {
                ++f.stillEven;
            }
        }
    }
    f.frameMs = bench::median(gaps);
    f.from = qint64(s.origin + start);
    f.to = qint64(s.origin + end);
    f.leadFrom = qint64(s.origin + lead);
    return f;
}

struct Contender {
    const char* name;
    int root;   // its tree in the CpuWatch
    int xroot;  // its X server there
};
constexpr Contender kProgram{"zentrova, Preload=3", 0, 2};
constexpr Contender kBare{"bare QWebEngineView", 1, 3};

struct Result {
    Figures f;
    double cpu = -1, cpuLead = -1, xCpu = -1;
};

struct Options {
    int showings = 2;
    int seconds = 20;
    QString screen;
    const bench::Bare* bare = &bench::kBareSoftware;
};

// One round: both started, each on its own X server and its own loopback
// server, until each has scrolled the tall page `showings` times.
QList<Result> round(const Options& o, QList<Result>& bare, QString& trouble) {
    const double total = (o.seconds + 1) * 1000.0;
    const int cycleMs = int(total) + 2 * (kOtherSeconds + 1) * 1000;
    bench::XServer xProgram(o.screen), xBare(o.screen);
    if (xProgram.display.isEmpty() || xBare.display.isEmpty()) {
        trouble = "Xvfb did not start";
        return {};
    }
    LoopServer programServer, bareServer;
    for (LoopServer* s : {&programServer, &bareServer}) {
        s->setReply("/tall", LoopServer::Reply{200, "text/html", tallPage()});
        s->setReply("/heavy", LoopServer::Reply{200, "text/html", heavyPage()});
        s->setReply("/first", LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(20, 40, 220))});
        s->setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(48, 48, 48))});
    }
    database::Defaults d;
    d.mode = 0;  // automatic: the run starts 10 s after start-up
    d.cycles = o.showings + 1;
    d.switching = kOtherSeconds;
    d.pages =
        QStringList{programServer.url("/first"), programServer.url("/tall"), programServer.url("/heavy")};
    ProgramFolder folder(d, programServer.url("/start"));
    QSettings(folder.path() + "/zentrova.ini", QSettings::IniFormat).setValue("Presentation", "fullscreen");
    QProcess ctl;
    ctl.start(folder.ctl(), {"page", "2", "--seconds", QString::number(o.seconds), "--scroll", "on"});
    if (!ctl.waitForFinished(30000) || ctl.exitCode() != 0) {
        trouble = "zentrovactl page 2: " + QString::fromUtf8(ctl.readAllStandardError());
        return {};
    }

    CpuWatch cpu;
    cpu.roots[kProgram.xroot] = xProgram.process.processId();
    cpu.roots[kBare.xroot] = xBare.process.processId();
    bench::Launch program, bareLaunch;
    program.setEnv("DISPLAY", xProgram.display);
    if (!program.start(folder.program())) {
        trouble = "the program did not start";
        return {};
    }
    cpu.roots[kProgram.root] = program.pid();
    const auto tallAsked = [](const QByteArray& p) { return p == "/tall"; };
    // The bare view starts when the program asks for the tall page (its
    // preparation), so that both scroll at about the same time, and goes on
    // at the program's pace: one list round apart.
    const int timeoutMs = 30000 + (o.showings + 1) * cycleMs;
    if (!bench::waitUntil([&] { return !programServer.hits(tallAsked).isEmpty(); }, 40000)) {
        trouble = "the program never asked for the tall page";
        return {};
    }
    bareLaunch.setEnv("DISPLAY", xBare.display);
    if (!bench::startBare(bareLaunch, *o.bare,
                          {"--fullscreen", "--scroll", QString::number(int(total)), "--every",
                           QString::number(cycleMs), bareServer.url("/tall")})) {
        trouble = "the bare browser did not start";
        return {};
    }
    cpu.roots[kBare.root] = bareLaunch.pid();

    const auto complete = [&](const LoopServer& server) {
        QList<Figures> out;
        for (const Showing& s : showingsOn(server))
            if (const auto f = figuresOf(s, total)) out << *f;
        std::sort(out.begin(), out.end(), [](const Figures& a, const Figures& b) { return a.from < b.from; });
        return out;
    };
    QList<Figures> done[2];
    // A second of readings after the last scroll time ends.
    bench::waitUntil(
        [&] {
            done[0] = complete(programServer);
            done[1] = complete(bareServer);
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            return done[0].size() >= o.showings && done[1].size() >= o.showings &&
                   done[0][o.showings - 1].to + 1000 < now && done[1][o.showings - 1].to + 1000 < now;
        },
        timeoutMs);
    cpu.stop();
    program.stop();
    bareLaunch.stop();

    QList<Result> out[2];
    for (int k = 0; k < 2; ++k) {
        const Contender& c = k == 0 ? kProgram : kBare;
        for (qsizetype i = 0; i < done[k].size() && i < o.showings; ++i) {
            Result r;
            r.f = done[k][i];
            r.cpu = cpu.seconds(c.root, r.f.from, r.f.to).value_or(-1);
            r.cpuLead = cpu.seconds(c.root, r.f.leadFrom, r.f.to).value_or(-1);
            r.xCpu = cpu.seconds(c.xroot, r.f.from, r.f.to).value_or(-1);
            out[k] << r;
        }
    }
    if (out[0].size() < o.showings || out[1].size() < o.showings)
        trouble =
            QStringLiteral("showings complete: program %1, bare %2").arg(out[0].size()).arg(out[1].size());
    bare = out[1];
    return out[0];
}

QString pct(int part, int whole) {
    return whole > 0 ? QString::number(100.0 * part / whole, 'f', 1) : QString("-");
}

QString secs(double v) {
    return v < 0 ? QString("-") : QString::number(v, 'f', 2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = std::max(1, bench::option(args, "--rounds", "2").toInt());
    Options o;
    o.showings = std::max(1, bench::option(args, "--showings", "2").toInt());
    o.seconds = std::max(5, bench::option(args, "--seconds", "20").toInt());
    o.screen = bench::option(args, "--screen", "1280x1024x24");
    if (bench::option(args, "--bare", "software") == QLatin1String("default")) o.bare = &bench::kBareDefault;
    const double total = (o.seconds + 1) * 1000.0;
    std::printf(
        "bench_scroll: a page 3 screens tall scrolled over %.0f s (seconds=%d, scroll=on), the next page "
        "(20,000 "
        "rows) prepared in its last %d s; %d round(s) of %d showing(s); the program and the bare view at the "
        "same time, each over the whole screen of its own Xvfb (%s)\n",
        total / 1000, o.seconds, kLeadMs / 1000, rounds, o.showings, qPrintable(o.screen));
    QList<QStringList> table{{"round", "contender", "viewport", "frames", "ms/frame", "travel frames",
                              "advanced %", "still at even pace", "longest frame gap ms", "in the lead ms",
                              "longest gap between advances ms", "lost batches", "CPU s (tree)",
                              "in the lead", "its Xvfb CPU s", "CPU / bare",
                              "target: still 0, gaps <= 50 ms"}};
    QList<double> cpuRatios, leadRatios, restRatios;
    for (int r = 1; r <= rounds; ++r) {
        QString trouble;
        QList<Result> bare;
        const QList<Result> program = round(o, bare, trouble);
        if (!trouble.isEmpty()) std::printf("round %d: %s\n", r, qPrintable(trouble));
        for (int k = 0; k < 2; ++k) {
            const QList<Result>& rs = k == 0 ? program : bare;
            for (qsizetype i = 0; i < rs.size(); ++i) {
                const Result& x = rs[i];
                const Figures& f = x.f;
                QString ratio;
                if (k == 0 && i < bare.size() && bare[i].cpu > 0 && x.cpu >= 0) {
                    ratio = QString::number(x.cpu / bare[i].cpu, 'f', 2);
                    cpuRatios << x.cpu / bare[i].cpu;
                    if (bare[i].cpuLead > 0 && x.cpuLead >= 0) {
                        leadRatios << x.cpuLead / bare[i].cpuLead;
                        const double rest = bare[i].cpu - bare[i].cpuLead;
                        if (rest > 0) restRatios << (x.cpu - x.cpuLead) / rest;
                    }
                }
                const bool pass = f.stillEven == 0 && f.worstFrameGap <= kStallMs &&
                                  f.worstAdvanceGap <= kStallMs && f.lostBatches == 0;
                table << QStringList{QString::number(r),
                                     k == 0 ? kProgram.name : o.bare->name,
                                     f.viewport,
                                     QString::number(f.frames),
                                     bench::ms(f.frameMs, 1),
                                     QString::number(f.travelFrames),
                                     pct(f.advanced, f.travelFrames),
                                     QString::number(f.stillEven),
                                     bench::ms(f.worstFrameGap, 1),
                                     bench::ms(f.worstLeadGap, 1),
                                     bench::ms(f.worstAdvanceGap, 1),
                                     QString::number(f.lostBatches),
                                     secs(x.cpu),
                                     secs(x.cpuLead),
                                     secs(x.xCpu),
                                     ratio,
                                     k == 0 ? (pass ? "PASS" : "MISS") : QString()};
            }
        }
    }
    bench::printTable(table);
    if (!cpuRatios.isEmpty()) {
        std::sort(cpuRatios.begin(), cpuRatios.end());
        std::printf(
            "\nCPU program / bare per showing over the scroll time: median %.2f (%.2f - %.2f); before the "
            "lead "
            "%.2f, in the lead %.2f (medians)\n",
            bench::median(cpuRatios), cpuRatios.first(), cpuRatios.last(), bench::median(restRatios),
            bench::median(leadRatios));
    }
    return 0;
}
