// How a switch between pages looks on the screen, measured from outside: the
// browser's area is read from the X server as fast as it answers (a few
// milliseconds apart), each page of the list a colour of its own, and the
// moment each countdown ends taken from the program's log as it arrives
// (QT_LOGGING_RULES="zentrova.rotation.debug=true"). For each switch: the
// time from the end of the countdown to the first read that shows the next
// page whole, and the reads between that show neither page (blank, white or
// half drawn). Pages answer after 0.2 s or 1.5 s. The end is the moment the
// contender wrote the line, stamped with the monotonic clock the benchmark
// keeps its own time by (%{time boot}, whole milliseconds cut down, so an
// end is never later than it was); each read counts from the moment it came
// back, the latest the screen can have looked like that.
//
// Side by side, one after the other on the same display: the program with
// Preload=3 (its default), the same with PreloadWhile=still (the page on
// screen standing as its picture while the next loads in its place), the
// program with Preload=0 (navigation in place),
// and a bare QWebEngineView navigating in place on a precise timer (it
// prints the same line at each of its switches). Alongside, the Pss of each
// process tree every half second: outside the lead time and its peak within
// it. Needs a display without a window manager (run under xvfb-run).
//
// --mixed: three pages with times of their own, their `seconds` 1, 4 and 0
// (pages of 2, 5 and 1 s), written into the program folder's list before it
// starts; the program once with their own leads (1 and 3; a 1 s page can
// have none) and Preload=0, once with Preload=3 and no leads of their own;
// the bare view with the same times. The switches onto the 1 s pages are
// counted apart.
//
//   bench_switch [--switches 30] [--seconds 5] [--mixed]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <numeric>
#include <thread>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "bench/mixedpages.h"
#include "store/connection.h"
#include "store/dberror.h"
#include "store/liststore.h"
#include "store/optionstable.h"
#include "store/password.h"
#include "tests/loopserver.h"
#include "tests/programfolder.h"
#include "tests/xdisplay.h"

namespace {

constexpr int kPages = 4;
const QRgb kColours[kPages] = {qRgb(220, 20, 20), qRgb(20, 200, 40), qRgb(20, 40, 220), qRgb(230, 220, 30)};
const QRgb kStartColour = qRgb(48, 48, 48);
constexpr int kLeadSeconds = 3;
// The program prepares the next page when its countdown reads Preload; the
// countdown then shows 00:00:00 for a second before the switch, so the
// preparation comes Preload + 1 seconds before the end the log reports.
constexpr int kLeadMs = (kLeadSeconds + 1) * 1000;

// --mixed: the first three pages only, with their own seconds and leads (0:
// none).
bool g_mixed = false;
int pageCount() {
    return g_mixed ? 3 : kPages;
}
// The switches onto a page without a lead of its own are counted apart.
int groupOf(int page) {
    return g_mixed && bench::kMixedLead[page % 3] == 0 ? 1 : 0;
}

// The colour that fills at least 97 % of the read, or -1 (-2 for a read made
// of two page colours only: the cut being drawn as it was read).
int pageShown(const QImage& img) {
    const qsizetype all = qsizetype(img.width()) * img.height();
    qsizetype counts[kPages + 1] = {};
    for (int i = 0; i < kPages; ++i) counts[i] = xdisplay::pixelsOf(img, kColours[i], 8);
    counts[kPages] = xdisplay::pixelsOf(img, kStartColour, 8);
    qsizetype two = 0;
    for (int i = 0; i <= kPages; ++i) {
        if (counts[i] * 100 >= all * 97) return i;
        two += counts[i];
    }
    return two * 100 >= all * 97 ? -2 : -1;
}

struct Config {
    const char* name;
    bool program;
    int preload;
    bool ownLeads = false;  // --mixed: the pages' own leads
    bool still = false;     // PreloadWhile=still
};
constexpr Config kConfigs[] = {
    {"zentrova, Preload=3", true, 3},
    {"zentrova, Preload=3, PreloadWhile=still", true, 3, false, true},
    {"zentrova, Preload=0", true, 0},
    {"bare sw QWebEngineView, in place", false, 0},
};
constexpr Config kMixedConfigs[] = {
    {"zentrova, Preload=0, own leads", true, 0, true},
    {"zentrova, Preload=3, no own leads", true, 3},
    {"bare sw QWebEngineView, in place", false, 0},
};

// The lead before the switch onto `page`: the memory read within it counts
// as the preparation's.
int leadMsBefore(const Config& c, int page) {
    if (!g_mixed) return kLeadMs;
    const int lead = c.ownLeads || !c.program ? bench::kMixedLead[page % 3] : c.preload;
    return lead > 0 ? (lead + 1) * 1000 : 0;
}

// By group (groupOf: 0, and with --mixed 1 for the switches onto 1 s pages).
struct Outcome {
    QList<double> delays[2];      // ms from the countdown's end to the next page whole
    int blank[2] = {};            // reads between two pages that showed neither
    int torn[2] = {};             // reads of the cut being drawn
    int missed[2] = {};           // switches after which the next page never showed whole
    double readEveryMs = 0;       // median time between two reads
    double pssOutsideMb = 0;      // median Pss of the tree outside the lead time
    double pssOutsideMeanMb = 0;  // and its mean (a view made ahead shows here)
    double pssPeakMb = 0;         // its peak within the lead time
};

Outcome run(const Config& c, int delayMs, int switches, int seconds) {
    Outcome out;
    LoopServer server;
    LoopServer::Reply start;
    start.body = LoopServer::colourPage(kStartColour);
    server.setReply("/start", start);
    QStringList urls;
    for (int i = 0; i < pageCount(); ++i) {
        LoopServer::Reply r;
        r.body = LoopServer::colourPage(kColours[i]);
        r.delayMs = delayMs;
        const QByteArray path = "/page" + QByteArray::number(i);
        server.setReply(path, r);
        urls << server.url(QString::fromLatin1(path));
    }
    bench::Launch launch;
    launch.setEnv("QT_LOGGING_RULES", "zentrova.rotation.debug=true");
    launch.setEnv("QT_MESSAGE_PATTERN", "%{time boot} %{category}: %{message}");
    // The log goes to a file read as it grows: nothing of the contender
    // ever waits for the benchmark to empty a pipe.
    QTemporaryDir logDir;
    const QString logFile = logDir.filePath(QStringLiteral("log.txt"));
    launch.process.setStandardErrorFile(logFile);
    QFile logReader(logFile);
    std::unique_ptr<ProgramFolder> folder;
    QRect area;
    if (c.program) {
        database::Defaults d;
        d.mode = 1;  // manual: Start is clicked once the window shows
        d.cycles = switches / pageCount() + 2;
        d.switching = seconds;
        d.pages = urls;
        folder = std::make_unique<ProgramFolder>(d, server.url("/start"));
        {
            QSettings ini(folder->path() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Preload", c.preload);
            if (c.still) ini.setValue("PreloadWhile", "still");
        }
        if (g_mixed && bench::giveMixedOptions(*folder, c.ownLeads, "bench_switch") < 0) return out;
        QElapsedTimer sinceLaunch;
        sinceLaunch.start();
        if (!launch.start(folder->program())) return out;
        const auto main = xdisplay::waitForWindow(launch.pid(), QStringLiteral("Zentrova"));
        if (!main) return out;
        area = QRect(233, 144, 480, 360).translated(main->geometry.topLeft());
        if (!bench::waitUntil([&] { return pageShown(xdisplay::grab(area)) == kPages; }, 30000)) return out;
        // Start once the ten-second automatic-start countdown is over: while
        // it runs, its ticks take seconds off the same countdown as the
        // rotation's, and the pages would be shown for half their time.
        while (sinceLaunch.elapsed() < 12000) QThread::msleep(50);
        xdisplay::click(*main, QPoint((7920 + 375) / 15, (1020 + 375) / 15));  // Start
    } else {
        // The bare view starts on the first page and goes through the others
        // in the program's order; its first switch comes once the engine has
        // settled, the switches after it one switching time apart. Composed
        // in software with its heap trimmed, as the program does for itself
        // on a machine without a graphics card: the fair baseline.
        // (bare_browser takes its options in this order.)
        QStringList times;
        for (int i = 0; i < pageCount(); ++i)
            times << QString::number((bench::kMixedSeconds[i % 3] + 1) * 1000);
        const QStringList args = QStringList{"--rotate", "anchored",
                                             "--first",  QString::number(seconds * 1000 + 4000),
                                             "--every",  QString::number(seconds * 1000)} +
                                 (g_mixed ? QStringList{"--times", times.join(',')} : QStringList{}) +
                                 QStringList{"--log"} + urls;
        if (!bench::startBare(launch, bench::kBareSoftware, args)) return out;
        const auto w = xdisplay::waitForWindow(launch.pid(), QString());
        if (!w) return out;
        area = QRect(0, 0, 480, 360).translated(w->geometry.topLeft());
    }

    // Memory on a thread of its own: reading the process tree takes a few
    // milliseconds that the screen reads must not wait for.
    QElapsedTimer clock;
    clock.start();
    // The monotonic clock's reading at the start of ours: the log's stamps
    // are on the same clock.
    const qint64 clockBase = clock.msecsSinceReference();
    std::atomic<bool> stop{false};
    std::mutex lock;
    QList<QPair<qint64, double>> pss;
    std::thread memory([&] {
        while (!stop) {
            const double mb = bench::treeMemory(launch.pid()).pssKb / 1024.0;
            {
                std::lock_guard<std::mutex> g(lock);
                pss << qMakePair(clock.elapsed(), mb);
            }
            for (int i = 0; i < 50 && !stop; ++i) QThread::msleep(10);
        }
    });

    QList<qint64> ends;  // when each countdown ended
    QList<QPair<qint64, int>> reads;
    QByteArray log;
    const qint64 limit = qint64(switches + 3) * (g_mixed ? 5 : seconds) * 1000 + 20000;
    // A line without its stamp counts from the log's last look, the earliest
    // it can have been written.
    qint64 lookedAt = clock.elapsed();
    const auto endOf = [&](const QByteArray& line) {
        const QList<QByteArray> stamp = line.trimmed().split(' ').value(0).split('.');
        bool secOk = false, msOk = false;
        const qint64 sec = stamp.value(0).toLongLong(&secOk), ms = stamp.value(1).toLongLong(&msOk);
        return secOk && msOk && stamp.value(1).size() == 3 ? sec * 1000 + ms - clockBase : lookedAt;
    };
    while (clock.elapsed() < limit && ends.size() <= switches) {
        QCoreApplication::processEvents();
        const qint64 looking = clock.elapsed();
        if (!logReader.isOpen()) logReader.open(QIODevice::ReadOnly);
        if (logReader.isOpen()) log += logReader.readAll();
        for (qsizetype nl; (nl = log.indexOf('\n')) >= 0; log.remove(0, nl + 1))
            if (log.left(nl).contains("countdown ended")) ends << endOf(log.left(nl));
        lookedAt = looking;
        // Timed once the read is back: the screen may have been read as
        // late as that.
        const int seen = pageShown(xdisplay::grab(area));
        reads << qMakePair(clock.elapsed(), seen);
    }
    // The last switch's page, and a second more.
    const qint64 tail = clock.elapsed() + 3000;
    while (clock.elapsed() < tail) {
        const int seen = pageShown(xdisplay::grab(area));
        reads << qMakePair(clock.elapsed(), seen);
    }
    stop = true;
    memory.join();
    launch.stop();

    QList<double> gaps;
    for (qsizetype i = 1; i < reads.size(); ++i) gaps << double(reads[i].first - reads[i - 1].first);
    out.readEveryMs = bench::median(gaps);
    // Each switch: the page on screen at the end of the countdown, and the
    // first read after it that shows another page whole.
    for (qsizetype k = 0; k < ends.size() && k < switches; ++k) {
        const qint64 end = ends[k];
        const qint64 next = k + 1 < ends.size() ? ends[k + 1] : tail;
        int before = -3;
        int group = groupOf(int((k + 1) % pageCount()));
        qsizetype i = 0;
        for (; i < reads.size() && reads[i].first <= end; ++i)
            if (reads[i].second >= 0) before = reads[i].second;
        bool shown = false;
        for (; i < reads.size() && reads[i].first < next; ++i) {
            const int seen = reads[i].second;
            if (seen >= 0 && seen != before) {
                if (seen < kPages) group = groupOf(seen);
                out.delays[group] << double(reads[i].first - end);
                shown = true;
                break;
            }
            if (seen == -2) ++out.torn[group];
            if (seen == -1) ++out.blank[group];
        }
        if (!shown) ++out.missed[group];
    }
    QList<double> outside;
    for (const auto& [at, mb] : pss) {
        bool inLead = false;
        for (qsizetype k = 0; k < ends.size(); ++k) {
            const qint64 end = ends[k];
            const int lead = leadMsBefore(c, int((k + 1) % pageCount()));
            inLead = inLead || (at > end - lead - 200 && at <= end + 200);
        }
        if (inLead)
            out.pssPeakMb = std::max(out.pssPeakMb, mb);
        else if (!ends.isEmpty() && at > ends.first())
            outside << mb;
    }
    out.pssOutsideMb = bench::median(outside);
    if (!outside.isEmpty())
        out.pssOutsideMeanMb = std::accumulate(outside.begin(), outside.end(), 0.0) / double(outside.size());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int switches = std::max(2, bench::option(app.arguments(), "--switches", "30").toInt());
    const int seconds = std::max(kLeadSeconds + 2, bench::option(app.arguments(), "--seconds", "5").toInt());
    g_mixed = app.arguments().contains("--mixed");
    if (!xdisplay::available()) {
        std::fprintf(stderr, "bench_switch: needs an X display with XTest; run it under xvfb-run -a\n");
        return 2;
    }
    if (g_mixed)
        std::printf(
            "bench_switch: %d switches per contender and page delay, pages of 2, 5 and 1 s (their own "
            "seconds "
            "1, 4, 0), read from the screen\n",
            switches);
    else
        std::printf("bench_switch: %d switches of %d s per contender and page delay, read from the screen\n",
                    switches, seconds);
    const Config* configs = g_mixed ? kMixedConfigs : kConfigs;
    QList<QStringList> table{{"contender", "page answers after", "switches", "median ms", "worst ms",
                              "over 20 ms", "blank reads", "torn reads", "missed", "read every ms",
                              "Pss MB outside lead, median (x bare); mean",
                              "peak Pss MB in lead (x bare outside)",
                              g_mixed ? "target (own leads, 200 ms): <= 20 ms, 0 blank"
                                      : "target (Preload=3): <= 20 ms, 0 blank"}};
    // The bare view comes last.
    const int count = int(g_mixed ? std::size(kMixedConfigs) : std::size(kConfigs));
    const int kBare = count - 1;
    for (int delay : {200, 1500}) {
        QList<Outcome> o(count);
        for (int k = 0; k < count; ++k) o[k] = run(configs[k], delay, switches, seconds);
        // The bare view keeps one page, so its memory at any time is the
        // yardstick for both of the program's figures.
        const double bare = o[kBare].pssOutsideMb > 0 ? o[kBare].pssOutsideMb : o[kBare].pssPeakMb;
        auto times = [&](double mb) {
            return bare > 0 ? " (" + QString::number(mb / bare, 'f', 2) + "x)" : QString();
        };
        for (int k = 0; k < count; ++k) {
            const Config& c = configs[k];
            for (int g = 0; g < (g_mixed ? 2 : 1); ++g) {
                QList<double> d = o[k].delays[g];
                std::sort(d.begin(), d.end());
                // With the mixed times a page answering after 1.5 s cannot be
                // whole in time: the page before it (1 or 2 s) is shorter than
                // its load, whatever its lead.
                const bool target =
                    g_mixed ? c.ownLeads && g == 0 && delay == 200 : c.program && c.preload > 0;
                const bool pass =
                    !d.isEmpty() && d.last() <= 20.0 && o[k].blank[g] == 0 && o[k].missed[g] == 0;
                const QString onto = !g_mixed ? QString()
                                     : g == 0 ? ", onto 2 and 5 s pages"
                                              : ", onto 1 s pages (no lead)";
                table << QStringList{
                    c.name + onto, QString::number(delay) + " ms", QString::number(d.size()),
                    d.isEmpty() ? "-" : bench::ms(bench::median(d), 0),
                    d.isEmpty() ? "-" : bench::ms(d.last(), 0),
                    QString::number(std::count_if(d.begin(), d.end(), [](double v) { return v > 20.0; })),
                    QString::number(o[k].blank[g]), QString::number(o[k].torn[g]),
                    QString::number(o[k].missed[g]), bench::ms(o[k].readEveryMs, 1),
                    // The memory is the whole run's.
                    g > 0 ? QString()
                          : bench::ms(o[k].pssOutsideMb, 0) + times(o[k].pssOutsideMb) + "; " +
                                bench::ms(o[k].pssOutsideMeanMb, 0) + times(o[k].pssOutsideMeanMb),
                    g > 0 ? QString() : bench::ms(o[k].pssPeakMb, 0) + times(o[k].pssPeakMb),
                    target ? (pass ? "PASS" : "MISS") : QString()};
            }
        }
    }
    bench::printTable(table);
    return 0;
}
