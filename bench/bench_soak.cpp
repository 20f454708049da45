// Days on a wall screen, compressed: the program in automatic mode with
// switching time 0 (one second a page) goes through a list of loopback pages
// meant to wear a browser down (a page of busy script building DOM nodes and
// holding arrays, a canvas page, a page of multi-megabyte images, a page that
// never finishes loading, a page that answers 500, plain pages) for N
// switches. Beside it, in the same run and at the same pace, the bare
// QWebEngineView program goes through the same list on a server of its own.
// Every 10 switches (counted by each server, 500 ms after the request, always
// on the same plain page) the proportional memory (Pss) of each process tree
// is taken; every 100 switches the mean of the last ten of those is recorded.
// A single reading swings by a quarter with the page renderer's garbage
// collection, so one reading would say more about the collector's timing than
// about the program. Needs a display (run under xvfb-run).
//
//   bench_soak [--switches 2000] [--plot bench-soak.png]
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QBuffer>
#include <cmath>
#include <cstdio>
#include <memory>

#include "benchutil.h"
#include "loopserver.h"
#include "programfolder.h"

namespace {

constexpr int kEvery = 100;     // switches between recorded samples (means of readings)
constexpr int kWarmUp = 300;    // the sample growth is measured from
constexpr int kSettleMs = 500;  // after the sampled switch's request
// Ten pages, so that every 10th switch lands on the same (plain) page and
// the readings are taken in the same state each time.
constexpr int kPages = 10;

bool isPage(const QByteArray& path) { return path.startsWith("/p"); }
QByteArray pagePath(int i) { return "/p" + QByteArray::number(i); }

// Noise does not compress: the files stay as large as the pictures.
QByteArray noiseImage(int w, int h, const char* format, quint32 seed) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<quint32*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) line[x] = 0xff000000u | (rng.generate() & 0xffffffu);
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return out;
}

const char* kDomPage = R"(<!doctype html><html><body style='margin:0;background:#113;color:#ccf;font:10px sans-serif'>
<div id=d></div><script>
const keep = []; let n = 0;
function tick() {
  const d = document.getElementById('d'), t0 = performance.now();
  while (performance.now() - t0 < 25) {
    const e = document.createElement('span');
    e.textContent = 'node ' + (n++) + ' ';
    e.style.color = 'hsl(' + (n % 360) + ',70%,60%)';
    d.appendChild(e);
  }
  while (d.childNodes.length > 4000) d.removeChild(d.firstChild);
  keep.push(new Float64Array(65536).fill(n));  // 512 kB a tick, held until the page goes
}
setInterval(tick, 40); tick();
</script></body></html>)";

const char* kCanvasPage = R"(<!doctype html><html><body style='margin:0;background:#000'>
<canvas id=c width=720 height=500></canvas><script>
const c = document.getElementById('c'), g = c.getContext('2d'), keep = []; let n = 0;
function tick() {
  const t0 = performance.now();
  while (performance.now() - t0 < 25) {
    g.fillStyle = 'hsla(' + (n++ % 360) + ',80%,50%,0.6)';
    g.beginPath(); g.arc(Math.random() * 720, Math.random() * 500, 5 + Math.random() * 40, 0, 6.283); g.fill();
  }
  keep.push(g.getImageData(0, 0, 720, 500));  // 1.4 MB a tick, held until the page goes
}
setInterval(tick, 40); tick();
</script></body></html>)";

const char* kImagePage = R"(<!doctype html><html><body style='margin:0;background:#222'>
<img src='/img/a.png' width=230><img src='/img/b.bmp' width=230><img src='/img/c.png' width=230>
</body></html>)";

// The same pages on each side's server.
void setUp(LoopServer& s, const QByteArray& a, const QByteArray& b, const QByteArray& c) {
    auto html = [](const char* body) {
        LoopServer::Reply r;
        r.body = body;
        return r;
    };
    LoopServer::Reply never;
    never.body = "<!doctype html><html><body><h1>Loading";
    never.neverFinish = true;
    LoopServer::Reply error;
    error.status = 500;
    error.body = "<!doctype html><html><body><h1>500 Internal Server Error</h1></body></html>";
    // 0 and 5 plain (the default page)
    s.setReply(pagePath(1), html(kDomPage));
    s.setReply(pagePath(2), html(kImagePage));
    s.setReply(pagePath(3), never);
    s.setReply(pagePath(4), error);
    s.setReply(pagePath(6), html(kCanvasPage));
    s.setReply(pagePath(7), html(kImagePage));
    s.setReply(pagePath(8), never);
    s.setReply(pagePath(9), error);
    LoopServer::Reply img;
    img.contentType = "image/png";
    img.body = a;
    s.setReply("/img/a.png", img);
    img.body = c;
    s.setReply("/img/c.png", img);
    img.contentType = "image/bmp";
    img.body = b;
    s.setReply("/img/b.bmp", img);
}

struct Sample {
    int switchNo = 0;
    double mb = 0;
    double mainMb = 0;      // the process itself
    double rendererMb = 0;  // its largest helper
    int processes = 0;
};

struct Side {
    QString name;
    LoopServer server;
    bench::Launch launch;
    std::unique_ptr<bench::ProgramFolder> folder;
    QList<Sample> readings;  // every kPages switches
    QList<Sample> samples;   // every kEvery switches: the mean of the readings since the one before
    int next = 0;            // the switch whose reading is due next
    bool finished = false;

    QStringList urls() const {
        QStringList u;
        for (int i = 0; i < kPages; ++i) u << server.url(QString::fromLatin1(pagePath(i)));
        return u;
    }
    bool running() const { return launch.process.state() == QProcess::Running; }

    // Takes the sample that is due, if its switch has happened and settled.
    void poll(int switches) {
        if (finished) return;
        if (!running()) {
            finished = true;
            return;
        }
        const QList<LoopServer::Hit> pages = server.hits(isPage);
        if (pages.size() <= next || server.now() < pages[next].ms + kSettleMs) return;
        const bench::TreeMemory m = bench::treeMemory(launch.pid());
        readings << Sample{next, static_cast<double>(m.pssKb) / 1024.0, static_cast<double>(m.rootPssKb) / 1024.0,
                           static_cast<double>(m.largestChildKb) / 1024.0, m.processes};
        if (next % kEvery == 0 || next == switches) {
            const int from = samples.isEmpty() ? 0 : samples.last().switchNo + 1;
            Sample mean{next, 0, 0, 0, 0};
            int n = 0;
            for (const Sample& r : readings) {
                if (r.switchNo < from) continue;
                mean.mb += r.mb, mean.mainMb += r.mainMb, mean.rendererMb += r.rendererMb;
                mean.processes = std::max(mean.processes, r.processes);
                ++n;
            }
            mean.mb /= n, mean.mainMb /= n, mean.rendererMb /= n;
            samples << mean;
            std::fprintf(stderr, "%s switch %d: %.1f MB (mean of %d readings; main %.1f, largest helper %.1f)\n",
                         qPrintable(name), next, mean.mb, n, mean.mainMb, mean.rendererMb);
        }
        if (next == switches) finished = true;
        next = std::min(next + kPages, switches);
    }
};

struct Verdict {
    int seen = 0;           // switches the server saw
    int outOfOrder = 0;     // requests not for the page after the one before
    double longestGapMs = 0;
    bool running = false;
    double reference = 0;   // MB at the end of the warm-up
    int referenceAt = -1;
    double end = 0;         // mean of the last three samples
    double growthPct = 0;
    bool hasGrowth = false;
};

Verdict judge(const Side& s) {
    Verdict v;
    v.running = s.running();
    const QList<LoopServer::Hit> pages = s.server.hits(isPage);
    v.seen = std::max<int>(0, static_cast<int>(pages.size()) - 1);
    for (int i = 0; i < pages.size(); ++i) {
        if (pages[i].path != pagePath(i % kPages)) ++v.outOfOrder;
        // The first page stays longer (the program's first countdown is 5 s).
        if (i > 1) v.longestGapMs = std::max(v.longestGapMs, static_cast<double>(pages[i].ms - pages[i - 1].ms));
    }
    // Growth from the sample at the end of the warm-up to the mean of the last
    // three; a short run measures from its first sample after switch 0.
    const QList<Sample>& smp = s.samples;
    qsizetype ref = -1;
    for (qsizetype i = 0; i < smp.size(); ++i)
        if (smp[i].switchNo == kWarmUp && smp.size() - i > 3) ref = i;
    if (ref < 0 && smp.size() >= 3) ref = 1;
    const qsizetype from = std::max(ref + 1, smp.size() - 3);
    double sum = 0;
    for (qsizetype i = from; i < smp.size(); ++i) sum += smp[i].mb;
    if (from < smp.size()) v.end = sum / static_cast<double>(smp.size() - from);
    if (ref >= 0) {
        v.reference = smp[ref].mb;
        v.referenceAt = smp[ref].switchNo;
        v.growthPct = (v.end - v.reference) / v.reference * 100.0;
        v.hasGrowth = true;
    }
    return v;
}

// Two lines over the switch number, with axes, ticks, labels and a legend.
void plot(const QString& path, const Side& prog, const Side& bare, int switches, const Verdict& vp) {
    const int W = 1100, H = 650, left = 80, right = 30, top = 50, bottom = 70;
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double lo = 1e9, hi = 0;
    for (const Side* s : {&prog, &bare})
        for (const Sample& x : s->readings) lo = std::min(lo, x.mb), hi = std::max(hi, x.mb);
    if (hi <= 0) lo = 0, hi = 1;
    if (vp.hasGrowth) hi = std::max(hi, vp.reference * 1.05);
    // Round the range out to steps of 10 MB, so the ticks fall on round figures.
    lo = std::max(0.0, std::floor(lo * 0.95 / 10) * 10);
    hi = std::ceil(hi * 1.03 / 10) * 10;
    if (hi <= lo) hi = lo + 10;
    const double pw = W - left - right, ph = H - top - bottom;
    auto X = [&](double sw) { return left + sw / std::max(1, switches) * pw; };
    auto Y = [&](double mb) { return top + ph - (mb - lo) / (hi - lo) * ph; };

    QFont f = p.font();
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(QPointF(left, top), QPointF(left, top + ph));
    p.drawLine(QPointF(left, top + ph), QPointF(left + pw, top + ph));
    const double ystep = std::max(10.0, std::ceil((hi - lo) / 8 / 10) * 10);
    for (double v = lo; v <= hi + 1e-9; v += ystep) {
        p.setPen(QPen(QColor(225, 225, 225), 1));
        p.drawLine(QPointF(left, Y(v)), QPointF(left + pw, Y(v)));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, Y(v) - 9, left - 8, 18), Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', 0));
    }
    const int xstep = switches <= 1000 ? 100 : switches <= 4000 ? 250 : 1000;
    for (int sw = 0; sw <= switches; sw += xstep) {
        p.drawLine(QPointF(X(sw), top + ph), QPointF(X(sw), top + ph + 5));
        p.drawText(QRectF(X(sw) - 40, top + ph + 7, 80, 18), Qt::AlignCenter, QString::number(sw));
    }
    p.drawText(QRectF(left, H - 28, pw, 20), Qt::AlignCenter, "switches (one second each)");
    p.save();
    p.translate(20, top + ph / 2);
    p.rotate(-90);
    p.drawText(QRectF(-ph / 2, -10, ph, 20), Qt::AlignCenter, "Pss of the process tree, MB");
    p.restore();
    f.setPixelSize(16);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRectF(0, 10, W, 24), Qt::AlignCenter,
               QStringLiteral("bench_soak: memory over %1 switches (lines: means of 10 readings; dots: the readings)")
                   .arg(switches));
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);

    if (vp.hasGrowth) {  // where the program's growth target lies
        p.setPen(QPen(QColor(200, 60, 40), 1, Qt::DashLine));
        p.drawLine(QPointF(X(vp.referenceAt), Y(vp.reference * 1.05)), QPointF(left + pw, Y(vp.reference * 1.05)));
    }
    auto line = [&](const Side& s, const QColor& c) {
        if (s.samples.isEmpty()) return;
        QPainterPath path(QPointF(X(s.samples.first().switchNo), Y(s.samples.first().mb)));
        for (const Sample& x : s.samples) path.lineTo(X(x.switchNo), Y(x.mb));
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
        p.setBrush(c);
        for (const Sample& x : s.samples) p.drawEllipse(QPointF(X(x.switchNo), Y(x.mb)), 3, 3);
        // The single readings behind the means, faint.
        QColor faint = c;
        faint.setAlpha(90);
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        for (const Sample& x : s.readings) p.drawEllipse(QPointF(X(x.switchNo), Y(x.mb)), 1.8, 1.8);
    };
    const QColor cp(200, 60, 40), cb(40, 90, 200);
    line(prog, cp);
    line(bare, cb);

    // Bottom right: the lines start low at the left and stay high after it.
    const double lx = left + pw - 290, ly = top + ph - (vp.hasGrowth ? 85 : 65);
    p.setBrush(Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(QRectF(lx, ly, 270, vp.hasGrowth ? 70 : 50));
    auto legend = [&](int row, const QColor& c, Qt::PenStyle style, const QString& text) {
        const double y = ly + 15 + row * 20;
        p.setPen(QPen(c, 2, style));
        p.drawLine(QPointF(lx + 10, y), QPointF(lx + 40, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(lx + 48, y - 9, 220, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    legend(0, cp, Qt::SolidLine, "zentrova");
    legend(1, cb, Qt::SolidLine, "bare QWebEngineView");
    if (vp.hasGrowth)
        legend(2, cp, Qt::DashLine, QStringLiteral("zentrova +5 % over switch %1").arg(vp.referenceAt));
    p.end();
    if (!img.save(path, "PNG")) std::fprintf(stderr, "bench_soak: cannot write %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    // The plot is drawn with fonts but never shown: the offscreen platform is
    // asked for on the command line, not in the environment the two browsers
    // inherit (they need the real display).
    QList<QByteArray> own{argv, argv + argc};
    own << "-platform" << "offscreen";
    QList<char*> ownArgv;
    for (QByteArray& a : own) ownArgv << a.data();
    int ownArgc = static_cast<int>(ownArgv.size());
    QGuiApplication app(ownArgc, ownArgv.data());
    const QStringList args = app.arguments();
    const int switches = std::max(kEvery, bench::option(args, "--switches", "2000").toInt());
    const QString plotPath = bench::option(args, "--plot", "bench-soak.png");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        std::fprintf(stderr, "bench_soak: no DISPLAY; run it under xvfb-run -a\n");

    const QByteArray a = noiseImage(1600, 1200, "PNG", 1);
    const QByteArray b = noiseImage(1600, 1200, "BMP", 2);
    const QByteArray c = noiseImage(2000, 1500, "PNG", 3);

    Side prog, bare;
    prog.name = "zentrova";
    bare.name = "bare";
    setUp(prog.server, a, b, c);
    setUp(bare.server, a, b, c);

    database::Defaults d;
    d.mode = 0;       // automatic: the run starts 10 s after start-up
    d.switching = 0;  // one second a page
    d.cycles = std::min(32767, switches / kPages + 3);  // never runs out during the bench
    d.pages = prog.urls();
    prog.folder = std::make_unique<bench::ProgramFolder>(d, prog.server.url("/start"));

    // Started together, so both see the same load of the machine all along.
    if (!prog.launch.start(prog.folder->program()) ||
        !bare.launch.start(bench::bareBrowser(), QStringList{"--rotate", "--first", "5000"} + bare.urls())) {
        std::fprintf(stderr, "bench_soak: cannot start the programs\n");
        return 1;
    }
    // 10 s of automatic-start countdown and 6 s on the first page, then a
    // second a switch; a fifth more for a loaded machine.
    const int timeoutMs = 60000 + switches * 1200;
    bench::waitUntil(
        [&] {
            prog.poll(switches);
            bare.poll(switches);
            return prog.finished && bare.finished;
        },
        timeoutMs);
    const Verdict vp = judge(prog), vb = judge(bare);
    prog.launch.stop();
    bare.launch.stop();

    std::printf("bench_soak: %d switches of 1 s, %d pages (plain, DOM script, images %.1f/%.1f/%.1f MB, never "
                "finishing, 500, plain, canvas, images, never finishing, 500); Pss %d ms after every %dth switch, the "
                "mean of the readings of the last %d switches\n",
                switches, kPages, a.size() / 1048576.0, b.size() / 1048576.0, c.size() / 1048576.0, kSettleMs,
                kPages, kEvery);
    QList<QStringList> rows{{"switch", "zentrova MB", "bare MB", "ratio", "zentrova main/largest helper MB",
                             "bare main/largest helper MB", "zentrova procs", "bare procs"}};
    for (int sw = 0;; sw = std::min(sw + kEvery, switches)) {
        const Sample* sp = nullptr;
        const Sample* sb = nullptr;
        for (const Sample& x : prog.samples)
            if (x.switchNo == sw) sp = &x;
        for (const Sample& x : bare.samples)
            if (x.switchNo == sw) sb = &x;
        if (!sp && !sb) break;
        rows << QStringList{QString::number(sw),
                            sp ? bench::ms(sp->mb) : "-",
                            sb ? bench::ms(sb->mb) : "-",
                            sp && sb ? QString::number(sp->mb / sb->mb, 'f', 2) : "",
                            sp ? bench::ms(sp->mainMb) + " / " + bench::ms(sp->rendererMb) : "-",
                            sb ? bench::ms(sb->mainMb) + " / " + bench::ms(sb->rendererMb) : "-",
                            sp ? QString::number(sp->processes) : "-",
                            sb ? QString::number(sb->processes) : "-"};
        if (sw == switches) break;
    }
    bench::printTable(rows);
    std::printf("\n");

    auto growth = [](const Verdict& v) {
        return v.hasGrowth ? QStringLiteral("%1 % (%2 -> %3 MB, from switch %4)")
                                 .arg(v.growthPct, 0, 'f', 1)
                                 .arg(v.reference, 0, 'f', 1)
                                 .arg(v.end, 0, 'f', 1)
                                 .arg(v.referenceAt)
                           : QStringLiteral("no figure");
    };
    const bool alive = vp.running && vp.seen >= switches && vp.longestGapMs < 5000;
    const bool lean = vp.hasGrowth && vp.growthPct <= 5.0;
    const double ratio = vb.end > 0 ? vp.end / vb.end : 0;
    const bool near = ratio > 0 && ratio <= 1.1;
    auto seen = [&](const Verdict& v) {
        return QStringLiteral("%1 / %2 switches, %3 out of order, longest gap %4 ms, %5")
            .arg(v.seen)
            .arg(switches)
            .arg(v.outOfOrder)
            .arg(v.longestGapMs, 0, 'f', 0)
            .arg(v.running ? "running" : "GONE");
    };
    bench::printTable({
        {"", "zentrova", "bare QWebEngineView", "target", ""},
        {"no crash", seen(vp), seen(vb), "running, all switches, no gap >= 5 s",
         alive ? "PASS" : "MISS"},
        {"growth after warm-up", growth(vp), growth(vb), "<= 5 %", lean ? "PASS" : "MISS"},
        {"at the end, MB (last 3)", bench::ms(vp.end), bench::ms(vb.end),
         QStringLiteral("ratio %1 <= 1.1").arg(ratio, 0, 'f', 2), near ? "PASS" : "MISS"},
    });
    plot(plotPath, prog, bare, switches, vp);
    std::printf("plot: %s\n", qPrintable(QFileInfo(plotPath).absoluteFilePath()));
    return 0;
}
