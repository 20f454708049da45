// The real program on a display without a window manager, against hostile
// and broken pages served on loopback: pages that navigate themselves, hang
// their renderer, flood the program with title changes, debug addresses, and
// controls that would open windows or other programs. The rotation keeps its
// times, the screen shows the pages it should, and the program lives.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/loopserver.h"
#include "tests/procinfo.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

// The browser's area in the main window, in pixels (twips / 15).
const QRect kBrowser(232, 144, 747, 539);

// One colour per page, so that a screen grab says which page is on screen.
const QRgb kGreen = qRgb(0x1e, 0xc8, 0x50);
const QRgb kBlue = qRgb(0x28, 0x50, 0xdc);
const QRgb kRed = qRgb(0xdc, 0x28, 0x28);
// The failure card's heading.
const QRgb kCardHeading = qRgb(0x5f, 0xd8, 0xcb);

LoopServer::Reply page(const QByteArray& body, int delayMs = 0) {
    LoopServer::Reply r;
    r.body = body;
    r.delayMs = delayMs;
    return r;
}

struct Hostile {
    QByteArray script;  // run by the hostile page (red), served on site A
};

// A program run whose main window is on the display.
struct Screen {
    xdisplay::Window window;
    QImage browser() const { return xdisplay::grab(kBrowser.translated(window.geometry.topLeft())); }
    double share(QRgb c) const {
        const QImage shot = browser();
        return double(xdisplay::pixelsOf(shot, c, 10)) / double(shot.width() * shot.height());
    }
};

// The rows below watch each page on screen within a moment of its request:
// the program loads each page in place at its switch. (Prepared ahead, a
// page is asked for a switch earlier: hostilePagePreparedAhead.)
void inPlace(ProgramRun& prog) {
    QSettings(prog.folder() + "/zentrova.ini", QSettings::IniFormat).setValue("Preload", 0);
}

std::optional<Screen> mainWindowOf(ProgramRun& prog) {
    auto w = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"), 40000);
    if (!w) return std::nullopt;
    return Screen{*w};
}

// The first time `path` was asked for at or after `from`; -1 when not yet.
qint64 hitAfter(const LoopServer& s, const QByteArray& path, qint64 from) {
    for (const auto& h : s.hits())
        if (h.path == path && h.ms >= from) return h.ms;
    return -1;
}

// The processor time the program's renderers alive now use over the next
// `ms` (one that ends meanwhile is idle: it is gone).
qint64 renderersCpuMs(qint64 program, qint64 ms) {
    QHash<qint64, qint64> start;
    for (qint64 r : procinfo::renderersOf(program)) start[r] = procinfo::cpuMs(r);
    QTest::qWait(int(ms));
    qint64 used = 0;
    for (auto it = start.cbegin(); it != start.cend(); ++it)
        used += std::max<qint64>(0, procinfo::cpuMs(it.key()) - it.value());
    return used;
}

QString savedShot(const Screen& screen, const char* what) {
    const QString file = QDir::temp().filePath(
        QStringLiteral("zentrova-hostile-%1.png").arg(QString::fromLatin1(what).replace(' ', '-')));
    screen.browser().save(file);
    return file;
}

}  // namespace

class TestHostileBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // A hostile page on site A, then a page of the same site and one of
    // another site. Each later page is asked for on time and is what the
    // screen shows; the renderers and the program's processor time stay
    // bounded, and the program lives.
    void hostilePageLosesTheScreen_data();
    void hostilePageLosesTheScreen();

    // The same pages prepared ahead (the program's default): the rotation
    // goes on, the pages after the hostile one come on screen in their
    // turns, and the program's own process stays calm.
    void hostilePagePreparedAhead_data();
    void hostilePagePreparedAhead();

    // A hung page with time enough on screen: the card replaces it in its
    // slot, and its renderer is ended.
    void hungPageShowsTheCard();
    // A hung page left for the next page of its site, again and again: the
    // hung renderer is ended and the next page, loaded in place once it is
    // gone, is on screen each time, never a card (a load sent while the
    // renderer's end was being handled failed with it, without a cause).
    void hungPageThenItsSiteInPlace();

    // Debug and internal addresses in the list and as the start page are
    // never handed to the engine: the card shows, the program lives. So does
    // a page that fails to load.
    void debugAddressesShowTheCard_data();
    void debugAddressesShowTheCard();

    // A click on each control that would open a window or another program:
    // no window but the program's own, and no program started.
    void controlsOpenNoWindow_data();
    void controlsOpenNoWindow();
};

void TestHostileBrowser::hostilePageLosesTheScreen_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QByteArray>("elsewhere");  // what the hostile page goes to, if anywhere
    QTest::newRow("replaces itself every 40 ms")
        << QByteArray("setInterval(function(){location.replace('/hostile-again?' + Date.now());}, 40);")
        << QByteArray("/hostile-again");
    QTest::newRow("bounces between two sites every 200 ms")
        << QByteArray("setTimeout(function(){location.replace(BOUNCE);}, 200);") << QByteArray("/bounce");
    QTest::newRow("hangs its renderer")
        << QByteArray("setTimeout(function(){ for (;;) {} }, 150);") << QByteArray();
    QTest::newRow("alert loop") << QByteArray("setTimeout(function(){ for (;;) alert('x'); }, 150);")
                                << QByteArray();
    QTest::newRow("confirm loop") << QByteArray("setTimeout(function(){ while (!confirm('x')) {} }, 150);")
                                  << QByteArray();
    QTest::newRow("title flood")
        << QByteArray(
               "var n = 0; function go() { for (var i = 0; i < 5000; i++) document.title = 't' + (n++);"
               " setTimeout(go, 0); } go();")
        << QByteArray();
    QTest::newRow("title element flood") << QByteArray(
                                                "var n = 0, t = document.querySelector('title'); function "
                                                "go() { for (var i = 0; i < 5000; i++)"
                                                " t.textContent = 't' + (n++); setTimeout(go, 0); } go();")
                                         << QByteArray();
    QTest::newRow("address flood")
        << QByteArray(
               "var n = 0; function go() { for (var i = 0; i < 2000; i++) history.replaceState(null, '',"
               " '/hostile?' + (n++)); setTimeout(go, 0); } go();")
        << QByteArray();
}

void TestHostileBrowser::hostilePageLosesTheScreen() {
    QFETCH(QByteArray, script);
    QFETCH(QByteArray, elsewhere);
    LoopServer siteA(nullptr, QHostAddress("127.0.0.2"));
    LoopServer siteB(nullptr, QHostAddress("127.0.0.3"));
    // The bounce: A's hostile page goes to B, B's page back to A.
    const QByteArray toB = "'" + siteB.url("/bounce").toLatin1() + "'";
    const QByteArray toA = "'" + siteA.url("/hostile-again").toLatin1() + "'";
    siteA.setReply("/hostile", page(LoopServer::colourPage(kRed, QByteArray(script).replace("BOUNCE", toB))));
    siteA.setReply("/hostile-again",
                   page(LoopServer::colourPage(kRed, QByteArray(script).replace("BOUNCE", toB))));
    siteB.setReply("/bounce", page(LoopServer::colourPage(
                                  kRed, "setTimeout(function(){location.replace(" + toA + ");}, 200);")));
    // The pages after it take a moment to come, as real ones do: time for the
    // hostile page to fire its own navigations meanwhile.
    siteA.setReply("/same", page(LoopServer::colourPage(kGreen), 300));
    siteB.setReply("/other", page(LoopServer::colourPage(kBlue), 300));

    database::Defaults d;
    d.mode = 0;
    d.cycles = 100;
    d.switching = 1;  // two seconds a page: the switching time and the tick at 00:00:00
    d.pages = {siteA.url("/hostile"), siteA.url("/same"), siteB.url("/other")};
    ProgramRun prog(d, siteA.url("/same"));
    inPlace(prog);
    QVERIFY(prog.start());
    const qint64 pid = prog.process.processId();
    const auto screen = mainWindowOf(prog);
    QVERIFY(screen);

    // Two passes over the list from the second visit of the hostile page (the
    // first page of the run stays six seconds: the first countdown is five).
    QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteB, "/other", 0) >= 0, 50000);
    QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/hostile", hitAfter(siteB, "/other", 0)) >= 0, 8000);
    const qint64 cpu0 = procinfo::cpuMs(pid);
    QElapsedTimer wall;
    wall.start();
    qint64 from = hitAfter(siteA, "/hostile", hitAfter(siteB, "/other", 0));
    int maxRenderers = 0;
    for (int pass = 0; pass < 2; ++pass) {
        struct Next {
            LoopServer* server;
            QByteArray path;
            QRgb colour;
        };
        const Next next[] = {{&siteA, "/same", kGreen}, {&siteB, "/other", kBlue}};
        qint64 before = from;
        for (const Next& n : next) {
            QTRY_VERIFY_WITH_TIMEOUT(hitAfter(*n.server, n.path, before) >= 0, 8000);
            const qint64 at = hitAfter(*n.server, n.path, before);
            // Each server has its own clock; both started within a moment of
            // each other, which the tolerance covers.
            const qint64 gap = at - before;
            QVERIFY2(
                gap >= 1300 && gap <= 2700,
                qPrintable(QStringLiteral("%1 asked for %2 ms after the page before").arg(n.path).arg(gap)));
            // The page is on screen within a second of being asked for.
            double share = 0;
            for (QDeadlineTimer until(1500); !until.hasExpired() && share < 0.9; QTest::qWait(100))
                share = screen->share(n.colour);
            if (share < 0.9)
                QFAIL(
                    qPrintable(QStringLiteral("%1: %2 of the browser area is its colour; the screen is in %3")
                                   .arg(QString::fromLatin1(n.path))
                                   .arg(share)
                                   .arg(savedShot(*screen, QTest::currentDataTag()))));
            maxRenderers = std::max(maxRenderers, int(procinfo::renderersOf(pid).size()));
            before = at;
        }
        QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/hostile", before) >= 0, 8000);
        from = hitAfter(siteA, "/hostile", before);
    }
    QCOMPARE(prog.process.state(), QProcess::Running);
    QVERIFY2(maxRenderers <= 4, qPrintable(QString::number(maxRenderers)));
    // The program's own process (the renderers are others) stays far from a
    // whole core; a flood that reached its main thread would hold it there.
    const double cores = double(procinfo::cpuMs(pid) - cpu0) / double(wall.elapsed());
    QVERIFY2(cores < 0.6, qPrintable(QString::number(cores)));
    Q_UNUSED(elsewhere);
    // Nothing of the hostile page outlives its turn: once it is off screen,
    // its renderer is gone or idle. Measured while the page of the other
    // site is on screen (the hostile page has been off for a page's time);
    // a window that the hostile page's next turn reached is measured again
    // at the next pass. What an idle renderer uses does not grow with the
    // cores or the load; a page still running uses about a thread's worth,
    // as it does with the page on screen (measured the same way, for the
    // message).
    const qint64 windowMs = 800;
    qint64 busy = -1, idle = -1;
    for (int attempt = 0; attempt < 4 && idle < 0; ++attempt) {
        if (attempt > 0) {
            QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/hostile", from) >= 0, 8000);
            from = hitAfter(siteA, "/hostile", from);
        }
        QTest::qWait(300);
        busy = renderersCpuMs(pid, windowMs);
        QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/same", from) >= 0, 8000);
        const qint64 sameAt = hitAfter(siteA, "/same", from);
        from = sameAt;
        // The page of the other site on screen: the hostile page has been
        // off screen for a page's time.
        for (QDeadlineTimer until(8000);
             !until.hasExpired() && hitAfter(siteA, "/hostile", sameAt) < 0 && screen->share(kBlue) < 0.9;)
            QTest::qWait(50);
        if (hitAfter(siteA, "/hostile", sameAt) >= 0 || screen->share(kBlue) < 0.9) continue;
        const qint64 used = renderersCpuMs(pid, windowMs);
        // Valid only if the hostile page was not asked for again meanwhile.
        if (hitAfter(siteA, "/hostile", sameAt) < 0) idle = used;
    }
    QVERIFY2(idle >= 0, "every window off screen ran into the hostile page's next turn");
    qInfo("renderers' processor time in %lld ms: %lld off screen, %lld on screen", windowMs, idle, busy);
    QVERIFY2(idle < windowMs / 8,
             qPrintable(QStringLiteral("the renderers used %1 ms of processor time in %2 ms with the hostile "
                                       "page off screen (%3 ms with it on screen)")
                            .arg(idle)
                            .arg(windowMs)
                            .arg(busy)));
}

void TestHostileBrowser::hostilePagePreparedAhead_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::newRow("replaces itself every 40 ms")
        << QByteArray("setInterval(function(){location.replace('/hostile?' + Date.now());}, 40);");
    QTest::newRow("hangs its renderer") << QByteArray("setTimeout(function(){ for (;;) {} }, 150);");
    QTest::newRow("alert loop") << QByteArray("setTimeout(function(){ for (;;) alert('x'); }, 150);");
    QTest::newRow("title flood") << QByteArray(
        "var n = 0; function go() { for (var i = 0; i < 5000; i++) document.title = 't' + (n++);"
        " setTimeout(go, 0); } go();");
}

void TestHostileBrowser::hostilePagePreparedAhead() {
    QFETCH(QByteArray, script);
    LoopServer siteA(nullptr, QHostAddress("127.0.0.2"));
    LoopServer siteB(nullptr, QHostAddress("127.0.0.3"));
    siteA.setReply("/hostile", page(LoopServer::colourPage(kRed, script)));
    siteA.setReply("/same", page(LoopServer::colourPage(kGreen), 300));
    siteB.setReply("/other", page(LoopServer::colourPage(kBlue), 300));
    database::Defaults d;
    d.mode = 0;
    d.cycles = 100;
    d.switching = 2;  // three seconds a page
    d.pages = {siteA.url("/hostile"), siteA.url("/same"), siteB.url("/other")};
    ProgramRun prog(d, siteA.url("/same"));
    QVERIFY(prog.start());
    const qint64 pid = prog.process.processId();
    const auto screen = mainWindowOf(prog);
    QVERIFY(screen);
    // From the run's first page (the hostile one) on, two passes and more.
    QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/hostile", 0) >= 0, 50000);
    const qint64 cpu0 = procinfo::cpuMs(pid);
    QElapsedTimer wall;
    wall.start();
    // What the browser area showed, as runs of one colour.
    QList<QRgb> runs;
    while (wall.elapsed() < 21000) {
        QRgb seen = 0;
        for (QRgb c : {kGreen, kBlue})
            if (screen->share(c) > 0.9) seen = c;
        if (seen && (runs.isEmpty() || runs.last() != seen)) runs << seen;
        QTest::qWait(100);
    }
    QCOMPARE(prog.process.state(), QProcess::Running);
    // Green and blue in turn, each at least twice: the pages after the
    // hostile one came in each pass.
    QVERIFY2(runs.count(kGreen) >= 2 && runs.count(kBlue) >= 2, qPrintable(QString::number(runs.size())));
    const double cores = double(procinfo::cpuMs(pid) - cpu0) / double(wall.elapsed());
    QVERIFY2(cores < 0.6, qPrintable(QString::number(cores)));
    QVERIFY2(procinfo::renderersOf(pid).size() <= 4,
             qPrintable(QString::number(procinfo::renderersOf(pid).size())));
}

void TestHostileBrowser::hungPageShowsTheCard() {
    LoopServer siteA(nullptr, QHostAddress("127.0.0.2"));
    siteA.setReply("/hung",
                   page(LoopServer::colourPage(kRed, "setTimeout(function(){ for (;;) {} }, 150);")));
    siteA.setReply("/same", page(LoopServer::colourPage(kGreen)));
    database::Defaults d;
    d.mode = 0;
    d.cycles = 100;
    d.switching = 11;  // twelve seconds a page (the first one six)
    d.pages = {siteA.url("/same"), siteA.url("/hung")};
    ProgramRun prog(d, siteA.url("/same"));
    inPlace(prog);
    QVERIFY(prog.start());
    const qint64 pid = prog.process.processId();
    const auto screen = mainWindowOf(prog);
    QVERIFY(screen);
    QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/hung", 0) >= 0, 40000);
    const qint64 hungAt = hitAfter(siteA, "/hung", 0);
    QTest::qWait(1000);
    const QList<qint64> hungRenderers = procinfo::renderersOf(pid);
    // Within a few seconds the card is there instead of the frozen page.
    QTRY_VERIFY_WITH_TIMEOUT(xdisplay::pixelsOf(screen->browser(), kCardHeading, 10) > 200, 9000);
    QVERIFY(screen->share(kRed) < 0.01);
    // The renderer that hung is gone; the card has a fresh one.
    QVERIFY(!hungRenderers.isEmpty());
    const QList<qint64> now = procinfo::renderersOf(pid);
    QVERIFY(
        std::any_of(hungRenderers.begin(), hungRenderers.end(), [&](qint64 r) { return !now.contains(r); }));
    // The next page comes on time, of the same site, and is on screen.
    QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/same", hungAt) >= 0, 14000);
    const qint64 gap = hitAfter(siteA, "/same", hungAt) - hungAt;
    QVERIFY2(gap >= 11300 && gap <= 12700, qPrintable(QString::number(gap)));
    QTRY_VERIFY_WITH_TIMEOUT(screen->share(kGreen) > 0.9, 2000);
    QCOMPARE(prog.process.state(), QProcess::Running);
}

void TestHostileBrowser::hungPageThenItsSiteInPlace() {
    LoopServer siteA(nullptr, QHostAddress("127.0.0.2"));
    siteA.setReply("/hung",
                   page(LoopServer::colourPage(kRed, "setTimeout(function(){ for (;;) {} }, 150);")));
    siteA.setReply("/same", page(LoopServer::colourPage(kGreen)));
    database::Defaults d;
    d.mode = 0;
    d.cycles = 100;
    d.switching = 2;  // three seconds a page: the hung one has stopped answering by its end
    d.pages = {siteA.url("/hung"), siteA.url("/same")};
    ProgramRun prog(d, siteA.url("/same"));
    inPlace(prog);
    QVERIFY(prog.start());
    const auto screen = mainWindowOf(prog);
    QVERIFY(screen);
    qint64 from = 0;
    for (int round = 0; round < 6; ++round) {
        QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/hung", from) >= 0, 40000);
        const qint64 hungAt = hitAfter(siteA, "/hung", from);
        QTRY_VERIFY_WITH_TIMEOUT(hitAfter(siteA, "/same", hungAt) >= 0, 10000);
        from = hitAfter(siteA, "/same", hungAt);
        double share = 0;
        for (QDeadlineTimer until(2000); !until.hasExpired() && share < 0.9; QTest::qWait(100))
            share = screen->share(kGreen);
        if (share < 0.9)
            QFAIL(qPrintable(
                QStringLiteral("round %1: %2 of the browser area is the page's colour; the screen is in %3")
                    .arg(round)
                    .arg(share)
                    .arg(savedShot(*screen, "hung then its site"))));
        QVERIFY(xdisplay::pixelsOf(screen->browser(), kCardHeading, 10) < 50);
    }
    QCOMPARE(prog.process.state(), QProcess::Running);
}

void TestHostileBrowser::debugAddressesShowTheCard_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("asStartPage");
    QTest::newRow("gpu crash in the list") << "chrome://gpucrash" << false;
    QTest::newRow("browser crash in the list") << "chrome://inducebrowsercrashforrealz" << false;
    QTest::newRow("browser crash as start page") << "chrome://inducebrowsercrashforrealz" << true;
    QTest::newRow("javascript in the list") << "javascript:document.body.style.background='#dc2828'" << false;
    QTest::newRow("blank in the list") << "   " << false;
    // Not hostile, only gone: the engine's error page would be white.
    QTest::newRow("nothing listening") << "http://127.0.0.1:1/gone" << false;
}

void TestHostileBrowser::debugAddressesShowTheCard() {
    QFETCH(QString, address);
    QFETCH(bool, asStartPage);
    LoopServer site;
    site.setReply("/page1", page(LoopServer::colourPage(kGreen)));
    database::Defaults d;
    d.mode = 0;
    d.cycles = 100;
    d.switching = 2;  // three seconds a page
    d.pages = {site.url("/page1"), asStartPage ? site.url("/page1") : address};
    ProgramRun prog(d, asStartPage ? address : site.url("/start"));
    inPlace(prog);
    QVERIFY(prog.start());
    const auto screen = mainWindowOf(prog);
    QVERIFY(screen);
    if (asStartPage) {
        QTRY_VERIFY_WITH_TIMEOUT(xdisplay::pixelsOf(screen->browser(), kCardHeading, 10) > 200, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!site.hits().isEmpty(), 30000);
    } else {
        // Page 1 (green; six seconds, the first countdown being five), then
        // the address: the card, never a red page.
        QTRY_VERIFY_WITH_TIMEOUT(hitAfter(site, "/page1", 0) >= 0, 40000);
        QTRY_VERIFY_WITH_TIMEOUT(screen->share(kGreen) > 0.9, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(xdisplay::pixelsOf(screen->browser(), kCardHeading, 10) > 200, 8000);
        QVERIFY(screen->share(kRed) < 0.01);
        // And on to page 1 again, on time.
        const qint64 cardAt = site.now();
        QTRY_VERIFY_WITH_TIMEOUT(hitAfter(site, "/page1", cardAt) >= 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(screen->share(kGreen) > 0.9, 2000);
    }
    QCOMPARE(prog.process.state(), QProcess::Running);
}

void TestHostileBrowser::controlsOpenNoWindow_data() {
    QTest::addColumn<QByteArray>("body");
    // The control in the middle of the page, the page's colour around it.
    const QByteArray full = "position:fixed;left:150px;top:100px;width:400px;height:300px;";
    QTest::newRow("file input") << "<input type=file style='" + full + "'>";
    QTest::newRow("colour input") << "<input type=color style='" + full + "'>";
    QTest::newRow("date picker") << "<input id=d type=date><div style='" + full +
                                        "' onclick=\"document.getElementById('d').showPicker()\"></div>";
    QTest::newRow("list picker") << "<select style='" + full + "'><option>a<option>b<option>c</select>";
    QTest::newRow("mailto link") << "<a href='mailto:wall@example.org' style='display:block;" + full +
                                        "'>m</a>";
    QTest::newRow("unknown scheme link")
        << "<a href='zentrova-none:x' style='display:block;" + full + "'>u</a>";
    QTest::newRow("script to external scheme")
        << "<div style='" + full + "' onclick=\"location.href='mailto:wall@example.org'\"></div>";
}

void TestHostileBrowser::controlsOpenNoWindow() {
    QFETCH(QByteArray, body);
    LoopServer site;
    site.setReply("/controls", page("<!doctype html><html><body style='margin:0;background:#1ec850'>" + body +
                                    "</body></html>"));
    database::Defaults d;
    d.mode = 1;  // manual: the start page stays
    d.pages = {site.url("/page1")};
    ProgramRun prog(d, site.url("/controls"));
    // Programs of the desktop that a page could start are ours here, and say
    // so when started.
    QTemporaryDir bin;
    const QString marker = bin.filePath("started");
    for (const char* name : {"xdg-open", "xdg-email", "gio", "x-www-browser", "sensible-browser"}) {
        QFile f(bin.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$0 $*\" >> '" + marker.toUtf8() + "'\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", bin.path() + ":" + env.value("PATH"));
    prog.process.setProcessEnvironment(env);
    QVERIFY(prog.start());
    const qint64 pid = prog.process.processId();
    const auto screen = mainWindowOf(prog);
    QVERIFY(screen);
    double green = 0;
    for (QDeadlineTimer until(60000); !until.hasExpired() && green <= 0.5; QTest::qWait(200))
        green = screen->share(kGreen);
    // A loaded machine may take long to start the program.
    if (green <= 0.5)
        QFAIL(qPrintable(QStringLiteral("%1 of the browser area is the page's; the screen is in %2")
                             .arg(green)
                             .arg(savedShot(*screen, QTest::currentDataTag()))));
    QTest::qWait(500);
    QList<unsigned long> before;
    for (const auto& w : xdisplay::topLevels()) before << w.id;

    xdisplay::click(screen->window, kBrowser.topLeft() + QPoint(300, 200));
    QTest::qWait(2500);

    QStringList appeared;
    for (const auto& w : xdisplay::topLevels())
        if (!before.contains(w.id))
            appeared << QStringLiteral("'%1' (pid %2) at %3,%4 %5x%6")
                            .arg(w.title)
                            .arg(w.pid)
                            .arg(w.geometry.x())
                            .arg(w.geometry.y())
                            .arg(w.geometry.width())
                            .arg(w.geometry.height());
    QVERIFY2(appeared.isEmpty(), qPrintable(appeared.join("; ")));
    QVERIFY2(!QFile::exists(marker), qPrintable(QFile::exists(marker) ? [&] {
        QFile f(marker);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }()
                                                                      : QString()));
    QCOMPARE(prog.process.state(), QProcess::Running);
    // The page is still there and the program answers clicks on it.
    QVERIFY(screen->share(kGreen) > 0.5);
    Q_UNUSED(pid);
}

// Each hostile page takes a program run of half a minute or more: more, all
// told, than QtTest's five minutes for a test function.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT")) qputenv("QTEST_FUNCTION_TIMEOUT", "1200000");
    QApplication app(argc, argv);
    TestHostileBrowser test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_hostile_browser.moc"
