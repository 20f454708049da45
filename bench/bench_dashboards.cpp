// Wall-screen dashboards as they are made, rotating for minutes: what each
// contender costs in processor time and memory while it shows them. Four live
// pages of our own, served on the loopback address from a server for each
// contender:
//   /feed-charts  a canvas chart of three series (their last minute) and a row
//                 of figures, redrawn at every server-sent event of its feed
//                 (one a second, carrying the minute)
//   /four-charts  four canvas charts (line, bars, stacked area, ring) redrawn
//                 every 500 ms from figures the page makes up
//   /animated     a ticker crawling across the foot of the screen, a spinner
//                 and pulsing status lights, all CSS animations
//   /big-script   a page that loads 2 MB of script (functions and a data
//                 table, sent anew every time) and shows a table from it
// Each page stays 10 s (--page-seconds).
//
// Three contenders at the same time, each over the whole screen of an Xvfb of
// its own (1280 x 1024) started here, so that none draws into another's
// screen or waits for another's X server:
//   - the program in automatic mode (Presentation=fullscreen, the switching
//     time 9, so 10 s a page), once with Preload=3 (its default: the next
//     page is built in a second view in the last 4 s of a page) and once
//     with Preload=0 (each page loaded in place at the switch), one run
//     after the other;
//   - the bare QWebEngineView (bare_browser), composed in software with its
//     heap trimmed as the program does for itself on a machine without a
//     graphics card, navigating in place on a timer aimed at the same
//     moments (started when the program asks for its first page, which stays
//     6 s, then 10 s a page);
//   - Chromium in kiosk mode (/usr/bin/chromium, when installed) showing a
//     rotator page of ours: an iframe over the whole page whose address is
//     changed at the same moments.
// The measured time starts at the program's first switch and lasts --minutes.
// Every 500 ms the processor time (utime + stime from /proc) of every process
// of each tree (the contender and its helpers: QtWebEngineProcess or
// Chromium's own) is read, with that of its X server, kept apart; a helper
// that ended counts to its last reading. Every 5 s the Pss of each tree
// (smaps_rollup). Processor time is split by the kind of process (the
// contender's own process, page renderers, the GPU/display process, other
// helpers) and between the last 4 s of each page (the program's lead with
// Preload=3) and the rest, on the program's schedule for all three, also by
// the page on screen, and in steps of 500 ms around the switches.
//
// --preload still runs the program with Preload=3 and PreloadWhile=still
// (the page on screen stands as its picture while the next one loads in its
// place, from as long before the cut as that page took to draw at its last
// turn), and says how long the screen stood still before each switch: from
// the next page's request to its switch, the time the page on screen is a
// picture (the bare view in place instead shows the next page loading after
// the switch, for its load).
//
// --fresh-every N sets FreshViewEvery (with --preload still: every N-th
// page in a fresh view; the program's default unless given).
// --overlay on|off sets the program's Overlay (the countdown and page count
// over the page; on unless set). --page-seconds N (at least 10) sets the time
// a page stays, for all three: what the clean cut costs comes with each
// switch, so its share shrinks as pages stay longer.
//
//   bench_dashboards [--minutes 5] [--preload both|3|0|still] [--fresh-every N] [--overlay on|off]
//                    [--page-seconds 10] [--screen 1280x1024x24]
#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QSettings>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "bench/benchutil.h"
#include "bench/launch.h"
#include "tests/loopserver.h"
#include "tests/programfolder.h"

namespace {

// The time a page stays (--page-seconds; 10 s unless set). Set once in
// main(), before anything starts.
int kPageMs = 10000;
constexpr int kFirstPageMs = 6000;  // the automatic start's first countdown: 5 to 0
constexpr int kLeadMs = 4000;       // Preload=3, then the countdown's last second
constexpr int kCpuEveryMs = 500;
// Around each switch: from 5 s before to 5 s after, in steps of a reading.
constexpr int kAroundMs = 5000;
constexpr int kStepMs = kCpuEveryMs;
constexpr int kSteps = 2 * kAroundMs / kStepMs;
constexpr int kPssEvery = 10;  // CPU readings between Pss readings
const char* const kChromium = "/usr/bin/chromium";

const QList<QByteArray> kAllPages{"/feed-charts", "/four-charts", "/animated", "/big-script"};
// The pages rotated, in this order: all four unless --pages names some.
QList<QByteArray> kPages = kAllPages;

// --- The pages -------------------------------------------------------------

// Chart drawing shared by the chart pages, the way a dashboard's chart code
// does it: canvases sized to their box at the device's pixel ratio, grid
// lines with labels, then the series.
const char* const kChartScript = R"JS(
function fit(c) {
  var r = devicePixelRatio || 1, w = c.clientWidth, h = c.clientHeight;
  if (c.width != w * r || c.height != h * r) { c.width = w * r; c.height = h * r; }
  var x = c.getContext('2d'); x.setTransform(r, 0, 0, r, 0, 0); x.clearRect(0, 0, w, h);
  return {x: x, w: w, h: h};
}
function grid(g, lo, hi) {
  var x = g.x; x.strokeStyle = '#2c3a48'; x.fillStyle = '#8fa3b8'; x.lineWidth = 1;
  x.font = '12px sans-serif';
  for (var i = 0; i <= 5; i++) {
    var y = 20 + (g.h - 40) * i / 5;
    x.beginPath(); x.moveTo(50, y); x.lineTo(g.w - 10, y); x.stroke();
    x.fillText((hi - (hi - lo) * i / 5).toFixed(0), 6, y + 4);
  }
  for (var i = 0; i <= 10; i++) {
    var gx = 50 + (g.w - 60) * i / 10;
    x.beginPath(); x.moveTo(gx, 20); x.lineTo(gx, g.h - 20); x.stroke();
  }
}
function px(g, i, n) { return 50 + (g.w - 60) * i / Math.max(1, n - 1); }
function py(g, v, lo, hi) { return g.h - 20 - (g.h - 40) * (v - lo) / (hi - lo); }
function line(g, data, lo, hi, colour, fill) {
  var x = g.x; x.beginPath();
  for (var i = 0; i < data.length; i++) {
    var X = px(g, i, data.length), Y = py(g, data[i], lo, hi);
    if (i) x.lineTo(X, Y); else x.moveTo(X, Y);
  }
  x.strokeStyle = colour; x.lineWidth = 2; x.stroke();
  if (fill) {
    x.lineTo(px(g, data.length - 1, data.length), g.h - 20); x.lineTo(50, g.h - 20); x.closePath();
    var gr = x.createLinearGradient(0, 20, 0, g.h - 20);
    gr.addColorStop(0, colour + '88'); gr.addColorStop(1, colour + '00');
    x.fillStyle = gr; x.fill();
  }
}
function bars(g, data, hi, colour) {
  var x = g.x, w = (g.w - 60) / data.length;
  for (var i = 0; i < data.length; i++) {
    var y = py(g, data[i], 0, hi);
    x.fillStyle = colour; x.fillRect(50 + i * w + 2, y, w - 4, g.h - 20 - y);
    x.fillStyle = '#dde6ee'; x.fillText(data[i].toFixed(0), 50 + i * w + 4, y - 4);
  }
}
function ring(g, parts, colours) {
  var x = g.x, sum = 0, a = -Math.PI / 2, r = Math.min(g.w, g.h) / 2 - 30;
  for (var i = 0; i < parts.length; i++) sum += parts[i];
  for (var i = 0; i < parts.length; i++) {
    var b = a + 2 * Math.PI * parts[i] / sum;
    x.beginPath(); x.arc(g.w / 2, g.h / 2, r, a, b); x.arc(g.w / 2, g.h / 2, r * 0.6, b, a, true);
    x.closePath(); x.fillStyle = colours[i]; x.fill(); a = b;
  }
  x.fillStyle = '#dde6ee'; x.font = 'bold 28px sans-serif'; x.textAlign = 'center';
  x.fillText((100 * parts[0] / sum).toFixed(1) + ' %', g.w / 2, g.h / 2 + 10); x.textAlign = 'start';
}
function walk(v, lo, hi) { return Math.min(hi, Math.max(lo, v + (Math.random() - 0.5) * (hi - lo) / 10)); }
)JS";

QByteArray head(const QByteArray& title, const QByteArray& style) {
    return "<!doctype html><html><head><meta charset='utf-8'><title>" + title +
           "</title><style>html,body{margin:0;height:100%;overflow:hidden;background:#111820;color:#dde6ee;"
           "font:16px sans-serif}" +
           style + "</style></head><body>";
}

QByteArray feedChartsPage() {
    return head("feed",
                "header{height:80px;display:flex;gap:60px;align-items:center;padding:0 30px}"
                ".k b{display:block;font-size:30px}canvas{display:block;width:100vw;height:calc(100vh - "
                "80px)}") +
           "<header><div class=k>requests/s<b id=k0>-</b></div><div class=k>errors/s<b id=k1>-</b></div>"
           "<div class=k>latency ms<b id=k2>-</b></div><div class=k>updated<b id=k3>-</b></div></header>"
           "<canvas id=c></canvas><script>" +
           kChartScript +
           "var s = [[], [], []], colours = ['#4fc3f7', '#ef5350', '#ffca28'];"
           "function draw() {"
           "  var g = fit(document.getElementById('c')); grid(g, 0, 1000);"
           "  for (var k = 0; k < 3; k++) line(g, s[k], 0, 1000, colours[k], k == 0);"
           "}"
           "new EventSource('/feed').onmessage = function (e) {"
           "  s = JSON.parse(e.data);"
           "  for (var k = 0; k < 3; k++)"
           "    document.getElementById('k' + k).textContent = s[k][s[k].length - 1].toFixed(1);"
           "  document.getElementById('k3').textContent = new Date().toLocaleTimeString();"
           "  draw();"
           "};"
           "</script></body></html>";
}

// An event of the feed: the last minute of three figures that wander as a
// service's would, one value a second, as a dashboard's feed sends its window.
QByteArray feedEvent(int) {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QByteArray out = "[";
    for (int k = 0; k < 3; ++k) {
        out += k ? ",[" : "[";
        for (qint64 t = now - 59; t <= now; ++t) {
            const double n = double(t % 100000);
            const double v = k == 0   ? 600 + 250 * std::sin(n / 7.0) + 40 * std::sin(n * 1.3)
                             : k == 1 ? 80 + 60 * std::sin(n / 3.0 + 1)
                                      : 300 + 150 * std::cos(n / 11.0) + 30 * std::sin(n * 2.1);
            out += (t > now - 59 ? "," : "") + QByteArray::number(v, 'f', 1);
        }
        out += "]";
    }
    return out + "]";
}

QByteArray fourChartsPage() {
    return head("four",
                "main{display:grid;grid-template:1fr 1fr/1fr 1fr;gap:12px;padding:12px;height:calc(100vh - "
                "24px);box-sizing:border-box}canvas{width:100%;height:100%;background:#16202b}") +
           "<main><canvas id=a></canvas><canvas id=b></canvas><canvas id=c></canvas><canvas id=d></canvas>"
           "</main><script>" +
           kChartScript +
           "var l = [], st = [[], []], br = [], parts = [40, 25, 20, 15];"
           "l.push(500); st[0].push(200); st[1].push(300);"
           "for (var i = 1; i < 120; i++) {"
           "  l.push(walk(l[i - 1], 0, 1000)); st[0].push(walk(st[0][i - 1], 0, 400));"
           "  st[1].push(walk(st[1][i - 1], 0, 500));"
           "}"
           "for (var i = 0; i < 12; i++) br.push(50);"
           "function tick() {"
           "  l.push(walk(l[l.length - 1], 0, 1000)); l.shift();"
           "  st[0].push(walk(st[0][119], 0, 400)); st[0].shift();"
           "  st[1].push(walk(st[1][119], 0, 500)); st[1].shift();"
           "  for (var i = 0; i < br.length; i++) br[i] = walk(br[i], 0, 100);"
           "  for (var i = 0; i < parts.length; i++) parts[i] = walk(parts[i], 5, 60);"
           "  var g = fit(document.getElementById('a')); grid(g, 0, 1000); line(g, l, 0, 1000, '#4fc3f7', "
           "true);"
           "  g = fit(document.getElementById('b')); grid(g, 0, 100); bars(g, br, 100, '#66bb6a');"
           "  g = fit(document.getElementById('c')); grid(g, 0, 900);"
           "  var top = st[1].map(function (v, i) { return v + st[0][i]; });"
           "  line(g, top, 0, 900, '#ab47bc', true); line(g, st[0], 0, 900, '#ffa726', true);"
           "  ring(fit(document.getElementById('d')), parts, ['#26a69a', '#42a5f5', '#ffee58', '#ef5350']);"
           "}"
           "tick(); setInterval(tick, 500);"
           "</script></body></html>";
}

QByteArray animatedPage() {
    QByteArray items;
    for (int i = 0; i < 12; ++i)
        items += "<span>LINE " + QByteArray::number(i + 1) + ": " + QByteArray::number(90 + i % 7) +
                 " % on time &#9650; " + QByteArray::number(3 * i + 2) + " min</span>";
    QByteArray lights;
    for (int i = 0; i < 8; ++i)
        lights += "<div class=t><i style='animation-delay:-" + QByteArray::number(i * 0.25) + "s'></i>Line " +
                  QByteArray::number(i + 1) + "</div>";
    return head("animated",
                "h1{margin:40px;font-size:48px}.spin{position:absolute;top:40px;right:60px;width:80px;height:"
                "80px;"
                "border:10px solid #2c3a48;border-top-color:#4fc3f7;border-radius:50%;animation:spin 1.2s "
                "linear "
                "infinite}@keyframes spin{to{transform:rotate(360deg)}}"
                ".tiles{display:grid;grid-template-columns:repeat(4,1fr);gap:24px;margin:40px}"
                ".t{background:#16202b;padding:40px;font-size:32px}.t i{display:inline-block;width:28px;"
                "height:28px;border-radius:50%;background:#66bb6a;margin-right:16px;animation:pulse 2s "
                "ease-in-out infinite}@keyframes pulse{50%{opacity:.2;transform:scale(.7)}}"
                ".ticker{position:absolute;bottom:0;left:0;right:0;height:80px;background:#0b1118;"
                "overflow:hidden;white-space:nowrap}.ticker div{display:inline-block;padding-left:100%;"
                "font-size:40px;line-height:80px;animation:crawl 40s linear infinite}.ticker "
                "span{margin-right:"
                "80px}@keyframes crawl{to{transform:translateX(-100%)}}") +
           "<h1>Production floor</h1><div class=spin></div><div class=tiles>" + lights +
           "</div><div class=ticker><div>" + items + "</div></div></body></html>";
}

// 2 MB of script, as a dashboard's bundle of chart code and data: many small
// functions, then a table of readings, then the code that uses them.
QByteArray bigScript() {
    QByteArray js = "var KPI = {};\n";
    int i = 0;
    while (js.size() < 1024 * 1024) {
        js += "KPI.f" + QByteArray::number(i) +
              " = function (v, k) { var s = 0; for (var j = 0; j < k; j++) s += (v * " +
              QByteArray::number(i % 97 + 1) + " + j) % " + QByteArray::number(i % 89 + 7) +
              "; return s; };\n";
        ++i;
    }
    js += "var DATA = [\n";
    for (int r = 0; js.size() < 2 * 1024 * 1024 - 200; ++r)
        js += "[" + QByteArray::number(r) + ",\"sensor-" + QByteArray::number(r % 500) + "\"," +
              QByteArray::number((r * 37 % 1000) / 10.0, 'f', 1) + "],\n";
    js += "[0,\"end\",0]];\nvar FUNCTIONS = " + QByteArray::number(i) + ";\n";
    return js;
}

QByteArray bigScriptPage() {
    return head("big",
                "table{margin:30px;border-collapse:collapse;font-size:18px}td,th{padding:4px 18px;"
                "border-bottom:1px solid #2c3a48}") +
           "<h2 style='margin:30px'>Sensors</h2><table id=t><tr><th>#</th><th>sensor</th><th>value</th>"
           "<th>score</th></tr></table><script src='/big.js'></script><script>"
           "var t = document.getElementById('t');"
           "for (var r = 0; r < 30; r++) {"
           "  var d = DATA[r * 997 % (DATA.length - 1)], tr = document.createElement('tr');"
           "  var f = KPI['f' + (r * 131 % FUNCTIONS)];"
           "  tr.innerHTML = '<td>' + d[0] + '</td><td>' + d[1] + '</td><td>' + d[2] + '</td><td>' + f(d[2], "
           "50) + "
           "'</td>';"
           "  t.appendChild(tr);"
           "}"
           "</script></body></html>";
}

// Chromium's rotator: the pages in an iframe over the whole page, its address
// changed at the same moments as the others' (the first after 6 s, then
// every page time, each aimed at the page's start + the time so far).
QByteArray rotatorPage() {
    QByteArray list;
    for (const QByteArray& p : kPages) list += (list.isEmpty() ? "'" : ",'") + p + "'";
    return head("rotator", "iframe{border:0;width:100vw;height:100vh;display:block}") + "<iframe id=f src='" +
           kPages.first() + "'></iframe><script>var pages = [" + list +
           "], i = 0, start = performance.now(), due = " + QByteArray::number(kFirstPageMs) +
           ";"
           "function next() {"
           "  i = (i + 1) % pages.length; document.getElementById('f').src = pages[i]; due += " +
           QByteArray::number(kPageMs) +
           ";"
           "  setTimeout(next, Math.max(0, start + due - performance.now()));"
           "}"
           "setTimeout(next, due);</script></body></html>";
}

void servePages(LoopServer& s, const QByteArray& script) {
    s.setReply("/feed-charts", LoopServer::Reply{200, "text/html; charset=utf-8", feedChartsPage()});
    LoopServer::Reply feed;
    feed.eventEveryMs = 1000;
    feed.event = feedEvent;
    s.setReply("/feed", feed);
    s.setReply("/four-charts", LoopServer::Reply{200, "text/html; charset=utf-8", fourChartsPage()});
    s.setReply("/animated", LoopServer::Reply{200, "text/html; charset=utf-8", animatedPage()});
    s.setReply("/big-script", LoopServer::Reply{200, "text/html; charset=utf-8", bigScriptPage()});
    s.setReply("/big.js", LoopServer::Reply{200, "text/javascript", script});
    s.setReply("/rotator", LoopServer::Reply{200, "text/html; charset=utf-8", rotatorPage()});
    s.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(qRgb(17, 24, 32))});
}

bool isPage(const QByteArray& path) {
    return kPages.contains(path);
}

// --- The readings ----------------------------------------------------------

// The kinds of process in a tree, as their command lines say.
enum Kind { Own, Renderer, Gpu, Helper, kKinds };
const char* const kKindNames[kKinds] = {"own process", "renderers", "GPU/display", "other helpers"};

Kind kindOf(qint64 pid, qint64 root) {
    if (pid == root) return Own;
    const QByteArray cmd = procinfo::commandLine(pid);
    if (cmd.contains("--type=renderer")) return Renderer;
    if (cmd.contains("--type=gpu-process")) return Gpu;
    // Renderers forked by the zygote keep its command line.
    if (cmd.contains("--type=zygote") &&
        procinfo::commandLine(procinfo::parentOf(pid)).contains("--type=zygote"))
        return Renderer;
    return Helper;
}

// One reading of a tree: its processor time so far by kind (a process that
// ended counted to its last reading) and its X server's, in seconds.
struct Reading {
    qint64 at;  // ms since the epoch
    std::array<double, kKinds> cpu{};
    double xCpu = 0;
};
struct PssReading {
    qint64 at;
    qint64 kb;
    std::array<qint64, kKinds> byKind{};
};

constexpr int kSides = 3;

// Reads every tree every 500 ms on a thread of its own, one pass over /proc
// for all of them.
class Watch {
public:
    std::atomic<qint64> roots[kSides] = {0, 0, 0};
    std::atomic<qint64> xservers[kSides] = {0, 0, 0};
    Watch() {
        m_thread = std::thread([this] {
            int n = 0;
            while (!m_stop) {
                read(n++ % kPssEvery == 0);
                for (int i = 0; i < kCpuEveryMs / 10 && !m_stop; ++i) QThread::msleep(10);
            }
        });
    }
    ~Watch() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Seconds of processor time of side k's tree by kind (and of its X
    // server, last) from `from` to `to`, between readings taken linearly.
    std::array<double, kKinds + 1> seconds(int k, qint64 from, qint64 to) const {
        std::array<double, kKinds + 1> out{};
        const auto a = at(k, from), b = at(k, to);
        for (int i = 0; i <= kKinds; ++i) out[i] = b[i] - a[i];
        return out;
    }
    QList<double> pssMb(int k, qint64 from, qint64 to) const {
        QList<double> out;
        for (const PssReading& r : m_pss[k])
            if (r.at >= from && r.at <= to) out << r.kb / 1024.0;
        return out;
    }
    // The same by kind of process: where a tree's memory lies.
    std::array<QList<double>, kKinds> pssMbByKind(int k, qint64 from, qint64 to) const {
        std::array<QList<double>, kKinds> out;
        for (const PssReading& r : m_pss[k])
            if (r.at >= from && r.at <= to)
                for (int i = 0; i < kKinds; ++i) out[i] << r.byKind[i] / 1024.0;
        return out;
    }
    // How many renderer processes side k's tree had; read once the watch
    // has stopped (its thread writes the kinds).
    int renderersSeen(int k) const {
        int n = 0;
        for (Kind kind : m_kinds[k]) n += kind == Renderer;
        return n;
    }

private:
    void read(bool pss) {
        QHash<qint64, QList<qint64>> children;
        QHash<qint64, qint64> cpu;
        for (const QString& e : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            bool number = false;
            const qint64 pid = e.toLongLong(&number);
            if (!number) continue;
            const QList<QByteArray> f = procinfo::statFields(pid);
            if (f.size() < 13) continue;
            children[f[1].toLongLong()] << pid;
            cpu.insert(pid, (f[11].toLongLong() + f[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK));
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int k = 0; k < kSides; ++k) {
            const qint64 root = roots[k];
            if (!root) continue;
            QList<qint64> tree{root};
            for (qsizetype i = 0; i < tree.size(); ++i) tree << children.value(tree[i]);
            for (qint64 pid : tree) {
                if (!cpu.contains(pid)) continue;
                if (!m_kinds[k].contains(pid)) m_kinds[k].insert(pid, kindOf(pid, root));
                m_last[k][pid] = cpu.value(pid);
            }
            Reading r{now, {}, cpu.value(xservers[k], 0) / 1000.0};
            for (auto it = m_last[k].cbegin(); it != m_last[k].cend(); ++it)
                r.cpu[m_kinds[k].value(it.key())] += it.value() / 1000.0;
            PssReading p{now, 0};
            if (pss)
                for (qint64 pid : tree) {
                    const qint64 kb = std::max<qint64>(0, bench::pssKb(pid));
                    p.kb += kb;
                    p.byKind[m_kinds[k].value(pid, Helper)] += kb;
                }
            std::lock_guard<std::mutex> g(m_lock);
            m_readings[k] << r;
            if (pss) m_pss[k] << p;
        }
    }
    // Processor time so far by kind and the X server's, at moment t.
    std::array<double, kKinds + 1> at(int k, qint64 t) const {
        std::lock_guard<std::mutex> g(m_lock);
        const QList<Reading>& rs = m_readings[k];
        std::array<double, kKinds + 1> out{};
        if (rs.isEmpty()) return out;
        qsizetype i = 0;
        while (i + 1 < rs.size() && rs[i + 1].at <= t) ++i;
        const Reading& a = rs[i];
        const Reading& b = rs[std::min(i + 1, rs.size() - 1)];
        const double w = b.at > a.at ? std::clamp(double(t - a.at) / double(b.at - a.at), 0.0, 1.0) : 0.0;
        for (int j = 0; j < kKinds; ++j) out[j] = a.cpu[j] + w * (b.cpu[j] - a.cpu[j]);
        out[kKinds] = a.xCpu + w * (b.xCpu - a.xCpu);
        return out;
    }

    std::atomic<bool> m_stop{false};
    mutable std::mutex m_lock;
    QHash<qint64, Kind> m_kinds[kSides];
    QHash<qint64, qint64> m_last[kSides];  // each process's last processor time, ms
    QList<Reading> m_readings[kSides];
    QList<PssReading> m_pss[kSides];
    std::thread m_thread;
};

// --- A run -----------------------------------------------------------------

struct SideResult {
    QString name;
    bool ran = false;
    std::array<double, kKinds + 1> cpu{};  // seconds over the measured time
    double leadCpu = 0;                    // of the tree, in the last 4 s of each page
    double leadMs = 0;                     // the time those add up to
    // The same split by the page on screen (the program prepares the next
    // one in its last 4 s): seconds and the time they were taken over.
    std::array<double, 4> pageRest{}, pageRestMs{}, pageLead{}, pageLeadMs{};
    // The tree's processor time in each step around a switch, summed over
    // `switches` switches (those whose whole span lies in the measured time).
    std::array<double, kSteps> around{};
    int switches = 0;
    QList<double> pss;  // MB
    std::array<QList<double>, kKinds> pssByKind;
    int renderers = 0;    // renderer processes over the run
    double offsetMs = 0;  // median of its page requests against the program's switches
    int requests = 0;
    // Standing still: from each page's request to its switch, ms.
    QList<double> stillMs;
};

double treeSeconds(const std::array<double, kKinds + 1>& s) {
    double all = 0;
    for (int i = 0; i < kKinds; ++i) all += s[i];
    return all;
}

struct Run {
    int preload = 3;
    bool still = false;   // PreloadWhile=still
    int freshEvery = -1;  // FreshViewEvery (-1: the program's default)
    int minutes = 5;
    QString screen;
    QString overlay;  // the program's Overlay setting, when given
};

QList<SideResult> run(const Run& o, const QByteArray& script, double& measuredMs, QString& trouble) {
    const bool chromium = QFile::exists(kChromium);
    QList<SideResult> out(kSides);
    out[0].name = QStringLiteral("zentrova, Preload=%1%2").arg(o.preload).arg(o.still ? ", still" : "");
    out[1].name = bench::kBareSoftware.name;
    out[2].name = "chromium --kiosk, iframe rotator";
    bench::XServer x[kSides] = {bench::XServer(o.screen), bench::XServer(o.screen), bench::XServer(o.screen)};
    for (const bench::XServer& s : x)
        if (s.display.isEmpty()) {
            trouble = "Xvfb did not start";
            return {};
        }
    LoopServer servers[kSides];
    for (LoopServer& s : servers) servePages(s, script);

    database::Defaults d;
    d.mode = 0;                        // automatic: the run starts 10 s after start-up
    d.switching = kPageMs / 1000 - 1;  // the countdown runs from it to 0
    d.cycles = o.minutes * 60000 / (kPageMs * int(kPages.size())) + 3;
    d.pages.clear();
    for (const QByteArray& p : kPages) d.pages << servers[0].url(QString::fromLatin1(p));
    ProgramFolder folder(d, servers[0].url("/start"));
    {
        QSettings ini(folder.path() + "/zentrova.ini", QSettings::IniFormat);
        ini.setValue("Presentation", "fullscreen");
        ini.setValue("Preload", o.preload);
        if (!o.overlay.isEmpty()) ini.setValue("Overlay", o.overlay);
        if (o.still) ini.setValue("PreloadWhile", "still");
        if (o.freshEvery >= 0) ini.setValue("FreshViewEvery", o.freshEvery);
    }

    Watch watch;
    for (int k = 0; k < kSides; ++k) watch.xservers[k] = x[k].process.processId();
    bench::Launch program, bare, kiosk;
    program.setEnv("DISPLAY", x[0].display);
    if (!program.start(folder.program())) {
        trouble = "the program did not start";
        return {};
    }
    watch.roots[0] = program.pid();
    out[0].ran = true;
    if (!bench::waitUntil([&] { return !servers[0].hits(isPage).isEmpty(); }, 60000)) {
        trouble = "the program never asked for its first page";
        return {};
    }
    // The program's first page is on from here: its switches come 6 s later,
    // then every 10 s.
    const qint64 firstAsked = servers[0].hits(isPage).first().ms;
    const qint64 clockZero = QDateTime::currentMSecsSinceEpoch() - servers[0].now();
    const qint64 t0 = clockZero + firstAsked;
    QStringList urls;
    for (const QByteArray& p : kPages) urls << servers[1].url(QString::fromLatin1(p));
    bare.setEnv("DISPLAY", x[1].display);
    const qint64 lateBy = QDateTime::currentMSecsSinceEpoch() - t0;
    if (!bench::startBare(bare, bench::kBareSoftware,
                          QStringList{"--fullscreen", "--rotate", "anchored", "--first",
                                      QString::number(std::max<qint64>(0, kFirstPageMs - lateBy))} +
                              QStringList{"--every", QString::number(kPageMs)} + urls)) {
        trouble = "the bare browser did not start";
        return {};
    }
    watch.roots[1] = bare.pid();
    out[1].ran = true;
    QTemporaryDir profile;
    if (chromium) {
        kiosk.setEnv("DISPLAY", x[2].display);
        QStringList args{"--kiosk",
                         "--user-data-dir=" + profile.path(),
                         "--window-position=0,0",
                         "--window-size=" + o.screen.section('x', 0, 1).replace('x', ','),
                         "--no-first-run",
                         "--no-default-browser-check",
                         "--disable-background-networking",
                         "--disable-component-update",
                         "--disable-features=Translate,MediaRouter",
                         "--password-store=basic",
                         "--disable-gpu"};
        // Chromium's sandbox refuses to run as root, as the program's does.
        if (::geteuid() == 0) args << "--no-sandbox";
        args << servers[2].url("/rotator");
        if (!kiosk.start(kChromium, args)) {
            trouble = "chromium did not start";
            return {};
        }
        watch.roots[2] = kiosk.pid();
        out[2].ran = true;
    }

    const qint64 from = t0 + kFirstPageMs;
    const qint64 to = from + qint64(o.minutes) * 60000;
    bench::waitUntil([&] { return QDateTime::currentMSecsSinceEpoch() > to + 2 * kCpuEveryMs; },
                     int(to - QDateTime::currentMSecsSinceEpoch()) + 10000);
    watch.stop();
    program.stop();
    bare.stop();
    kiosk.stop();
    measuredMs = double(to - from);

    for (int k = 0; k < kSides; ++k) {
        SideResult& r = out[k];
        if (!r.ran) continue;
        r.cpu = watch.seconds(k, from, to);
        // The measured time starts with the switch to the second page.
        int page = 1;
        for (qint64 end = from + kPageMs; end <= to; end += kPageMs, page = (page + 1) % int(kPages.size())) {
            const double lead = treeSeconds(watch.seconds(k, end - kLeadMs, end));
            r.leadCpu += lead;
            r.leadMs += kLeadMs;
            r.pageLead[page] += lead;
            r.pageLeadMs[page] += kLeadMs;
            r.pageRest[page] += treeSeconds(watch.seconds(k, end - kPageMs, end - kLeadMs));
            r.pageRestMs[page] += kPageMs - kLeadMs;
        }
        for (qint64 cut = from + kPageMs; cut + kAroundMs <= to; cut += kPageMs) {
            for (int i = 0; i < kSteps; ++i) {
                const qint64 at = cut - kAroundMs + qint64(i) * kStepMs;
                r.around[i] += treeSeconds(watch.seconds(k, at, at + kStepMs));
            }
            ++r.switches;
        }
        r.pss = watch.pssMb(k, from, to);
        r.pssByKind = watch.pssMbByKind(k, from, to);
        r.renderers = watch.renderersSeen(k);
        // Each page request against the program's switch it belongs to; the
        // program's own come its lead (Preload + 1 s) before.
        QList<double> offsets;
        for (const LoopServer::Hit& h : servers[k].hits(isPage)) {
            if (k == 0 && o.still) {
                // The screen stands still from this request to the switch
                // after it.
                const qint64 t = clockZero + h.ms;
                if (t < from - kPageMs / 2 || t > to) continue;
                const qint64 n = qint64(std::ceil(double(t - from) / kPageMs));
                r.stillMs << double(from + n * kPageMs - t);
                offsets << -r.stillMs.last();
                continue;
            }
            const qint64 t = clockZero + h.ms + (k == 0 && o.preload > 0 ? (o.preload + 1) * 1000 : 0);
            if (t < from - kPageMs / 2 || t > to) continue;
            const qint64 n = qint64(std::llround(double(t - from) / kPageMs));
            offsets << double(t - (from + n * kPageMs));
        }
        r.offsetMs = bench::median(offsets);
        r.requests = int(offsets.size());
    }
    if (!chromium) out.removeLast();
    return out;
}

QString pctOf(double seconds, double ms) {
    return ms > 0 ? QString::number(100.0 * seconds / (ms / 1000.0), 'f', 1) : QString("-");
}

QString ratio(double a, double b) {
    return b > 0 ? QString::number(a / b, 'f', 2) : QString("-");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    Run o;
    o.minutes = std::max(1, bench::option(args, "--minutes", "5").toInt());
    o.screen = bench::option(args, "--screen", "1280x1024x24");
    o.overlay = bench::option(args, "--overlay", QString());
    o.freshEvery = bench::option(args, "--fresh-every", "-1").toInt();
    // At least the lead and a few seconds more, so that every window the
    // figures are split into is there.
    kPageMs = 1000 * std::max(10, bench::option(args, "--page-seconds", "10").toInt());
    const QString which = bench::option(args, "--preload", "both");
    // One page or a few, to see what each costs on its own.
    const QString only = bench::option(args, "--pages", QString());
    if (!only.isEmpty()) {
        kPages.clear();
        for (const QString& name : only.split(',', Qt::SkipEmptyParts)) {
            const QByteArray path = '/' + name.trimmed().toLatin1();
            if (!kAllPages.contains(path)) {
                std::fprintf(stderr, "--pages: no page %s (feed-charts, four-charts, animated, big-script)\n",
                             path.constData());
                return 2;
            }
            kPages << path;
        }
    }
    QList<int> preloads;  // -1: Preload=3 standing still
    if (which == "both")
        preloads = {3, 0};
    else if (which == "still")
        preloads = {-1};
    else
        preloads = {std::max(0, which.toInt())};
    std::printf(
        "bench_dashboards: %lld of 4 live dashboard pages (canvas charts on a server-sent feed, four charts "
        "every "
        "500 ms, CSS animations, 2 MB of script), %d s a page, %d min measured from the program's first "
        "switch; each contender over the whole screen of its own Xvfb (%s)\n",
        qlonglong(kPages.size()), kPageMs / 1000, o.minutes, qPrintable(o.screen));
    if (!QFile::exists(kChromium))
        std::printf(
            "%s is not installed: the Chromium kiosk contender is left out (Debian's chromium package)\n",
            kChromium);
    const QByteArray script = bigScript();
    for (int preload : preloads) {
        o.still = preload < 0;
        o.preload = o.still ? 3 : preload;
        double measuredMs = 0;
        QString trouble;
        const QList<SideResult> rs = run(o, script, measuredMs, trouble);
        std::printf(
            "\n== Preload=%d%s%s%s\n", o.preload, o.still ? ", PreloadWhile=still" : "",
            qPrintable(o.still && o.freshEvery >= 0 ? ", FreshViewEvery=" + QString::number(o.freshEvery)
                                                    : QString()),
            qPrintable(o.overlay.isEmpty() ? QString() : ", Overlay=" + o.overlay));
        if (!trouble.isEmpty()) {
            std::printf("run failed: %s\n", qPrintable(trouble));
            continue;
        }
        QList<QStringList> table{{"contender", "CPU % of a core (tree)", "own process", "renderers",
                                  "GPU/display", "other helpers", "in the last 4 s of pages", "in the rest",
                                  "its Xvfb", "Pss median MB", "Pss max MB", "Pss readings", "page requests",
                                  "offset from the switches ms"}};
        for (const SideResult& r : rs) {
            const double tree = treeSeconds(r.cpu);
            QStringList row{r.name, pctOf(tree, measuredMs)};
            for (int i = 0; i < kKinds; ++i) row << pctOf(r.cpu[i], measuredMs);
            row << pctOf(r.leadCpu, r.leadMs) << pctOf(tree - r.leadCpu, measuredMs - r.leadMs)
                << pctOf(r.cpu[kKinds], measuredMs) << bench::ms(bench::median(r.pss), 0)
                << bench::ms(r.pss.isEmpty() ? 0 : *std::max_element(r.pss.cbegin(), r.pss.cend()), 0)
                << QString::number(r.pss.size()) << QString::number(r.requests) << bench::ms(r.offsetMs, 0);
            table << row;
        }
        bench::printTable(table);
        std::printf(
            "\nPss median MB by kind of process (own process / renderers / GPU/display / other helpers), "
            "and the renderer processes each tree had over the run\n");
        for (const SideResult& r : rs) {
            QStringList parts;
            for (const QList<double>& kind : r.pssByKind) parts << bench::ms(bench::median(kind), 0);
            std::printf("  %s: %s; %d renderers\n", qPrintable(r.name), qPrintable(parts.join(" / ")),
                        r.renderers);
        }
        if (o.still && !rs[0].stillMs.isEmpty()) {
            QList<double> later = rs[0].stillMs.mid(std::min<qsizetype>(kPages.size(), rs[0].stillMs.size()));
            std::printf(
                "the program's screen stood still before its switches (the next page's request to its "
                "switch): median %.0f ms, max %.0f ms over %lld switches; from each page's second turn on "
                "(its draw time known) median %.0f ms, max %.0f ms\n",
                bench::median(rs[0].stillMs), *std::max_element(rs[0].stillMs.cbegin(), rs[0].stillMs.cend()),
                qlonglong(rs[0].stillMs.size()), later.isEmpty() ? 0.0 : bench::median(later),
                later.isEmpty() ? 0.0 : *std::max_element(later.cbegin(), later.cend()));
        }
        std::printf(
            "\nCPU %% of a core by the page on screen, in its first 6 s / its last 4 s (the program's "
            "lead)\n");
        QList<QStringList> pages{{"contender"}};
        for (const QByteArray& path : kPages) pages.first() << QString::fromLatin1(path);
        for (const SideResult& r : rs) {
            QStringList row{r.name};
            for (int i = 0; i < int(kPages.size()); ++i)
                row << pctOf(r.pageRest[i], r.pageRestMs[i]) + " / " + pctOf(r.pageLead[i], r.pageLeadMs[i]);
            pages << row;
        }
        bench::printTable(pages);
        // Where around the switch the time goes: the program prepares the
        // next page from 4 s before it (with Preload=3) and drops the one
        // it cut from just after it; the others load in place at it.
        std::printf(
            "\nCPU %% of a core around the switches, in steps of %d ms from the time given (averaged over "
            "%d switches; each reading spans %d ms)\n",
            kStepMs, rs[0].switches, kCpuEveryMs);
        QList<QStringList> around{{"from the switch"}};
        for (const SideResult& r : rs)
            if (r.ran) around.first() << r.name;
        for (int i = 0; i < kSteps; ++i) {
            QStringList row{QString::asprintf("%+.1f s", (i * kStepMs - kAroundMs) / 1000.0)};
            for (const SideResult& r : rs)
                if (r.ran) row << pctOf(r.around[i], double(r.switches) * kStepMs);
            around << row;
        }
        bench::printTable(around);
        const SideResult& p = rs[0];
        for (qsizetype k = 1; k < rs.size(); ++k) {
            const SideResult& other = rs[k];
            std::printf(
                "program / %s: CPU %s (in the last 4 s of pages %s, in the rest %s), Pss median %s, max %s\n",
                qPrintable(other.name), qPrintable(ratio(treeSeconds(p.cpu), treeSeconds(other.cpu))),
                qPrintable(ratio(p.leadCpu, other.leadCpu)),
                qPrintable(ratio(treeSeconds(p.cpu) - p.leadCpu, treeSeconds(other.cpu) - other.leadCpu)),
                qPrintable(ratio(bench::median(p.pss), bench::median(other.pss))),
                qPrintable(ratio(
                    p.pss.isEmpty() ? 0 : *std::max_element(p.pss.cbegin(), p.pss.cend()),
                    other.pss.isEmpty() ? 0 : *std::max_element(other.pss.cbegin(), other.pss.cend()))));
            // What the program spends beyond it for each page shown, whatever
            // the page's time: the ratio above falls with longer pages.
            if (other.ran)
                std::printf("  the program's processor time beyond it: %.0f ms for each page shown\n",
                            1000.0 * (treeSeconds(p.cpu) - treeSeconds(other.cpu)) / (measuredMs / kPageMs));
        }
        std::fflush(stdout);
    }
    return 0;
}
