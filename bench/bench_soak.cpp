// Days on a wall screen, compressed: the program in automatic mode with
// switching time 0 (one second a page) goes through a list of loopback pages
// meant to wear a browser down (a page of busy script building DOM nodes and
// holding arrays, a canvas page, a page of multi-megabyte images, a page that
// never finishes loading, a page that answers 500, plain pages) for N
// switches. Beside it, in the same run and at the same pace, the bare
// QWebEngineView program goes through the same list twice over, each on a
// server of its own: composed in software with its heap trimmed once a minute
// (what the program does for itself on a machine without a graphics card)
// and as Qt composes it by default. Every 10 switches (counted by each
// server, 500 ms after the request, always on the same plain page) the
// proportional memory (Pss) of each process tree is taken; every 100 switches
// the mean of the last ten of those is recorded. A single reading swings by a
// quarter with the page renderer's garbage collection, so one reading would
// say more about the collector's timing than about the program. Growth is a
// straight line fitted through the samples after the warm-up, with its
// standard error. Needs a display (run under xvfb-run).
//
//   bench_soak [--switches 2000] [--plot bench-soak.png]
#include <QBuffer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>
#include <memory>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "tests/loopserver.h"

namespace {

constexpr int kEvery = 100;     // switches between recorded samples (means of readings)
constexpr int kWarmUp = 300;    // the sample growth is measured from
constexpr int kSettleMs = 500;  // after the sampled switch's request
// Ten pages, so that every 10th switch lands on the same (plain) page and
// the readings are taken in the same state each time.
constexpr int kPages = 10;

bool isPage(const QByteArray& path) {
    return path.startsWith("/p");
}
QByteArray pagePath(int i) {
    return "/p" + QByteArray::number(i);
}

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

const char* kDomPage =
    R"(<!doctype html><html><body style='margin:0;background:#113;color:#ccf;font:10px sans-serif'>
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
    std::unique_ptr<ProgramFolder> folder;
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
        readings << Sample{next, static_cast<double>(m.pssKb) / 1024.0,
                           static_cast<double>(m.rootPssKb) / 1024.0,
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
            std::fprintf(stderr,
                         "%s switch %d: %.1f MB (mean of %d readings; main %.1f, largest helper %.1f)\n",
                         qPrintable(name), next, mean.mb, n, mean.mainMb, mean.rendererMb);
        }
        if (next == switches) finished = true;
        next = std::min(next + kPages, switches);
    }
};

struct Verdict {
    int seen = 0;        // switches the server saw
    int missed = 0;      // pages of the list skipped between two requests
    int outOfOrder = 0;  // requests not for the page after the one before (a skip, a repeat)
    double longestGapMs = 0;
    bool running = false;
    double end = 0;  // mean of the last three samples
    // A straight line fitted by least squares through the samples from the
    // end of the warm-up on: MB per 1000 switches, and its standard error.
    int fitFrom = -1;  // the first switch of the fit
    int fitSamples = 0;
    double slope = 0;
    double slopeSe = 0;
    double level = 0;  // the line's value at fitFrom
    bool hasSlope = false;
    double growthPct() const {
        return level > 0 ? slope * (lastSwitch - fitFrom) / 1000.0 / level * 100.0 : 0;
    }
    // The smallest leak the run can tell from none: two standard errors of
    // the slope, in kB per switch.
    double resolutionKb() const { return 2 * slopeSe * 1024.0 / 1000.0; }
    int lastSwitch = 0;
};

int pageIndex(const QByteArray& path) {
    return path.mid(2).toInt();
}

Verdict judge(const Side& s) {
    Verdict v;
    v.running = s.running();
    const QList<LoopServer::Hit> pages = s.server.hits(isPage);
    v.seen = std::max<int>(0, static_cast<int>(pages.size()) - 1);
    if (!pages.isEmpty() && pageIndex(pages.first().path) != 0)
        ++v.outOfOrder, v.missed += pageIndex(pages.first().path);
    for (int i = 1; i < pages.size(); ++i) {
        // The list in order, wrapping: a page skipped is a missed switch,
        // a page asked for again a doubled one.
        const int step = (pageIndex(pages[i].path) - pageIndex(pages[i - 1].path) + kPages) % kPages;
        if (step != 1) {
            ++v.outOfOrder;
            if (step > 1) v.missed += step - 1;
        }
        // The first page stays longer (the program's first countdown is 5 s).
        if (i > 1)
            v.longestGapMs = std::max(v.longestGapMs, static_cast<double>(pages[i].ms - pages[i - 1].ms));
    }
    const QList<Sample>& smp = s.samples;
    if (smp.isEmpty()) return v;
    v.lastSwitch = smp.last().switchNo;
    const qsizetype tail = std::min<qsizetype>(3, smp.size());
    for (qsizetype i = smp.size() - tail; i < smp.size(); ++i) v.end += smp[i].mb / static_cast<double>(tail);

    // The fit from the end of the warm-up; a short run fits from its first
    // sample after switch 0.
    QList<Sample> fit;
    for (const Sample& x : smp)
        if (x.switchNo >= kWarmUp) fit << x;
    if (fit.size() < 4) {
        fit.clear();
        for (const Sample& x : smp)
            if (x.switchNo > 0) fit << x;
    }
    const qsizetype n = fit.size();
    if (n < 3) return v;
    double mx = 0, my = 0;
    for (const Sample& x : fit) mx += x.switchNo / 1000.0, my += x.mb;
    mx /= n, my /= n;
    double sxx = 0, sxy = 0;
    for (const Sample& x : fit) {
        const double dx = x.switchNo / 1000.0 - mx;
        sxx += dx * dx, sxy += dx * (x.mb - my);
    }
    v.slope = sxy / sxx;
    double rss = 0;
    for (const Sample& x : fit) {
        const double r = x.mb - (my + v.slope * (x.switchNo / 1000.0 - mx));
        rss += r * r;
    }
    v.slopeSe = std::sqrt(rss / static_cast<double>(n - 2) / sxx);
    v.fitFrom = fit.first().switchNo;
    v.fitSamples = static_cast<int>(n);
    v.level = my + v.slope * (v.fitFrom / 1000.0 - mx);
    v.hasSlope = true;
    return v;
}

// A line a side over the switch number, with axes, ticks, labels, a legend
// and the program's fitted line.
void plot(const QString& path, const QList<const Side*>& sides, int switches, const Verdict& vp) {
    const int W = 1100, H = 650, left = 80, right = 30, top = 50, bottom = 70;
    QImage img(W, H, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    double lo = 1e9, hi = 0;
    for (const Side* s : sides)
        for (const Sample& x : s->readings) lo = std::min(lo, x.mb), hi = std::max(hi, x.mb);
    if (hi <= 0) lo = 0, hi = 1;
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
        p.drawText(QRectF(0, Y(v) - 9, left - 8, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(v, 'f', 0));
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
               QStringLiteral(
                   "bench_soak: memory over %1 switches (lines: means of 10 readings; dots: the readings)")
                   .arg(switches));
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);

    if (vp.hasSlope) {  // the program's fitted line
        p.setPen(QPen(QColor(120, 20, 10), 1.5, Qt::DashLine));
        const double end = vp.level + vp.slope * (vp.lastSwitch - vp.fitFrom) / 1000.0;
        p.drawLine(QPointF(X(vp.fitFrom), Y(vp.level)), QPointF(X(vp.lastSwitch), Y(end)));
    }
    auto line = [&](const Side& s, const QColor& c) {
        if (s.samples.isEmpty()) return;
        QPainterPath curve(QPointF(X(s.samples.first().switchNo), Y(s.samples.first().mb)));
        for (const Sample& x : s.samples) curve.lineTo(X(x.switchNo), Y(x.mb));
        p.setPen(QPen(c, 2));
        p.setBrush(Qt::NoBrush);
        p.drawPath(curve);
        p.setBrush(c);
        for (const Sample& x : s.samples) p.drawEllipse(QPointF(X(x.switchNo), Y(x.mb)), 3, 3);
        // The single readings behind the means, faint.
        QColor faint = c;
        faint.setAlpha(90);
        p.setPen(Qt::NoPen);
        p.setBrush(faint);
        for (const Sample& x : s.readings) p.drawEllipse(QPointF(X(x.switchNo), Y(x.mb)), 1.8, 1.8);
    };
    const QColor colours[] = {QColor(200, 60, 40), QColor(40, 90, 200), QColor(40, 160, 90)};
    for (qsizetype i = 0; i < sides.size(); ++i) line(*sides[i], colours[i % 3]);

    // Bottom right: the lines start low at the left and stay high after it.
    const int rows = static_cast<int>(sides.size()) + (vp.hasSlope ? 1 : 0);
    const double lx = left + pw - 330, ly = top + ph - 15 - rows * 20;
    p.setBrush(Qt::white);
    p.setPen(QColor(160, 160, 160));
    p.drawRect(QRectF(lx, ly, 310, rows * 20 + 5));
    auto legend = [&](int row, const QColor& c, Qt::PenStyle style, const QString& text) {
        const double y = ly + 15 + row * 20;
        p.setPen(QPen(c, 2, style));
        p.drawLine(QPointF(lx + 10, y), QPointF(lx + 40, y));
        p.setPen(Qt::black);
        p.drawText(QRectF(lx + 48, y - 9, 260, 18), Qt::AlignLeft | Qt::AlignVCenter, text);
    };
    for (qsizetype i = 0; i < sides.size(); ++i)
        legend(static_cast<int>(i), colours[i % 3], Qt::SolidLine, sides[i]->name);
    if (vp.hasSlope)
        legend(rows - 1, QColor(120, 20, 10), Qt::DashLine,
               QStringLiteral("%1, fitted from switch %2").arg(sides.first()->name).arg(vp.fitFrom));
    p.end();
    if (!img.save(path, "PNG")) std::fprintf(stderr, "bench_soak: cannot write %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    // The plot is drawn with fonts but never shown: the offscreen platform is
    // asked for on the command line, not in the environment the two browsers
    // inherit (they need the real display).
    QList<QByteArray> own{argv, argv + argc};
    own << "-platform"
        << "offscreen";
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

    // The program, and beside it the bare view in the two ways it can be
    // composed here: in software with its heap trimmed (what the program does
    // for itself on this machine, so the fair baseline) and Qt's default.
    Side sides[3];
    Side& prog = sides[0];
    const bench::Bare bares[] = {bench::kBareSoftware, bench::kBareDefault};
    prog.name = "zentrova";
    for (int i = 0; i < 2; ++i) sides[i + 1].name = QString::fromLatin1(bares[i].name);
    for (Side& s : sides) setUp(s.server, a, b, c);

    database::Defaults d;
    d.mode = 0;                                         // automatic: the run starts 10 s after start-up
    d.switching = 0;                                    // one second a page
    d.cycles = std::min(32767, switches / kPages + 3);  // never runs out during the bench
    d.pages = prog.urls();
    prog.folder = std::make_unique<ProgramFolder>(d, prog.server.url("/start"));

    // Started together, so all see the same load of the machine all along.
    // The bare views keep their second with an anchored precise timer.
    bool started = prog.launch.start(prog.folder->program());
    for (int i = 0; i < 2; ++i)
        started = started && bench::startBare(sides[i + 1].launch, bares[i],
                                              QStringList{"--rotate", "anchored", "--first", "5000"} +
                                                  sides[i + 1].urls());
    if (!started) {
        std::fprintf(stderr, "bench_soak: cannot start the programs\n");
        return 1;
    }
    // 10 s of automatic-start countdown and 6 s on the first page, then a
    // second a switch; a fifth more for a loaded machine.
    const int timeoutMs = 60000 + switches * 1200;
    bench::waitUntil(
        [&] {
            bool done = true;
            for (Side& s : sides) {
                s.poll(switches);
                done = done && s.finished;
            }
            return done;
        },
        timeoutMs);
    Verdict v[3];
    for (int i = 0; i < 3; ++i) v[i] = judge(sides[i]);
    for (Side& s : sides) s.launch.stop();
    const Verdict& vp = v[0];

    std::printf(
        "bench_soak: %d switches of 1 s, %d pages (plain, DOM script, images %.1f/%.1f/%.1f MB, never "
        "finishing, 500, plain, canvas, images, never finishing, 500); Pss %d ms after every %dth switch, "
        "the "
        "mean of the readings of the last %d switches. The three ran at the same time.\n",
        switches, kPages, a.size() / 1048576.0, b.size() / 1048576.0, c.size() / 1048576.0, kSettleMs, kPages,
        kEvery);
    QList<QStringList> rows{{"switch", "zentrova MB", "bare sw MB", "bare default MB", "ratio to bare sw",
                             "zentrova main/largest helper MB", "bare sw main/largest helper MB",
                             "bare default main/largest helper MB", "procs"}};
    for (int sw = 0;; sw = std::min(sw + kEvery, switches)) {
        const Sample* at[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < 3; ++i)
            for (const Sample& x : sides[i].samples)
                if (x.switchNo == sw) at[i] = &x;
        if (!at[0] && !at[1] && !at[2]) break;
        QStringList row{QString::number(sw)};
        for (int i = 0; i < 3; ++i) row << (at[i] ? bench::ms(at[i]->mb) : "-");
        row << (at[0] && at[1] ? QString::number(at[0]->mb / at[1]->mb, 'f', 2) : "");
        for (int i = 0; i < 3; ++i)
            row << (at[i] ? bench::ms(at[i]->mainMb) + " / " + bench::ms(at[i]->rendererMb) : "-");
        QStringList procs;
        for (int i = 0; i < 3; ++i) procs << (at[i] ? QString::number(at[i]->processes) : "-");
        row << procs.join('/');
        rows << row;
        if (sw == switches) break;
    }
    bench::printTable(rows);
    std::printf("\n");

    auto slope = [](const Verdict& x) {
        return x.hasSlope ? QStringLiteral(
                                "%1 ± %2 MB per 1000 switches (%3 samples from switch %4; %5 % over the run)")
                                .arg(x.slope, 0, 'f', 2)
                                .arg(x.slopeSe, 0, 'f', 2)
                                .arg(x.fitSamples)
                                .arg(x.fitFrom)
                                .arg(x.growthPct(), 0, 'f', 1)
                          : QStringLiteral("no figure");
    };
    auto resolution = [](const Verdict& x) {
        return x.hasSlope ? QStringLiteral("%1 kB per switch").arg(x.resolutionKb(), 0, 'f', 1)
                          : QStringLiteral("-");
    };
    const bool alive =
        vp.running && vp.seen >= switches && vp.missed == 0 && vp.outOfOrder == 0 && vp.longestGapMs < 5000;
    const bool lean = vp.hasSlope && vp.growthPct() <= 5.0;
    const double ratio = v[1].end > 0 ? vp.end / v[1].end : 0;
    const bool near = ratio > 0 && ratio <= 1.1;
    auto seen = [&](const Verdict& x) {
        return QStringLiteral("%1 / %2 switches, %3 missed, %4 out of order, longest gap %5 ms, %6")
            .arg(x.seen)
            .arg(switches)
            .arg(x.missed)
            .arg(x.outOfOrder)
            .arg(x.longestGapMs, 0, 'f', 0)
            .arg(x.running ? "running" : "GONE");
    };
    QList<QStringList> verdict{
        {"", "zentrova", "bare, software, trimmed", "bare, default (OpenGL)", "target", ""}};
    verdict << QStringList{"no crash, no switch missed",
                           seen(v[0]),
                           seen(v[1]),
                           seen(v[2]),
                           "running, all switches in order, no gap >= 5 s",
                           alive ? "PASS" : "MISS"};
    verdict << QStringList{"growth after warm-up (fitted slope ± standard error)",
                           slope(v[0]),
                           slope(v[1]),
                           slope(v[2]),
                           "<= 5 % over the run",
                           lean ? "PASS" : "MISS"};
    verdict << QStringList{"smallest leak the run resolves (2 standard errors)",
                           resolution(v[0]),
                           resolution(v[1]),
                           resolution(v[2]),
                           "",
                           ""};
    verdict << QStringList{"at the end, MB (last 3 samples)",
                           bench::ms(v[0].end),
                           bench::ms(v[1].end),
                           bench::ms(v[2].end),
                           QStringLiteral("ratio to bare sw %1 <= 1.1 (to default %2)")
                               .arg(ratio, 0, 'f', 2)
                               .arg(v[2].end > 0 ? vp.end / v[2].end : 0, 0, 'f', 2),
                           near ? "PASS" : "MISS"};
    bench::printTable(verdict);
    plot(plotPath, {&sides[0], &sides[1], &sides[2]}, switches, vp);
    std::printf("plot: %s\n", qPrintable(QFileInfo(plotPath).absoluteFilePath()));
    return 0;
}
