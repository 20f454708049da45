// Switching between pages as it looks on the screen: the real program on a
// display without a window manager, pages of one colour each served on
// loopback with a delay, Start clicked with XTest, and the browser's area
// read from the X server as fast as it answers around the switch. The
// program's own log says when the countdown ended.
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QSettings>
#include <QtTest>

#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"
#include "ui/pageswitcher.h"

namespace {

// The centre of a control placed at left, top, width, height in twips.
QPoint centre(int left, int top, int width, int height) {
    return QPoint((left + width / 2) / 15, (top + height / 2) / 15);
}
const QPoint kStart = centre(7920, 1020, 750, 750);
// The browser's area in the main window, without the focus box at its
// lower right.
const QRect kBrowser(233, 144, 500, 380);

const QRgb kStartColour = qRgb(48, 48, 48);
const QRgb kPageColour = qRgb(20, 200, 40);
const QRgb kCardHeading = qRgb(0x5f, 0xd8, 0xcb);
const QRgb kWhite = qRgb(255, 255, 255);

// A live page: its colour is the wall clock's tenth of a second, n =
// (ms / 100) % 100, as rgb(30 + 20 * (n / 10), 200, 30 + 20 * (n % 10)), so
// that a read of the screen says how far behind the clock the picture on it
// is. A page held still and shown as it was would be seconds behind.
const QByteArray kLiveScript =
    "function paint() {"
    "  var n = Math.floor(Date.now() / 100) % 100;"
    "  document.body.style.background ="
    "      'rgb(' + (30 + 20 * Math.floor(n / 10)) + ',200,' + (30 + 20 * (n % 10)) + ')';"
    "}"
    "paint(); setInterval(paint, 20);";
// The tenth shown by a pixel of the live page; -1 for any other colour.
int liveTenth(QRgb c) {
    auto step = [](int v) {
        const int k = (v - 20) / 20;
        return k >= 0 && k <= 9 && qAbs(v - (30 + 20 * k)) <= 6 ? k : -1;
    };
    const int hi = step(qRed(c)), lo = step(qBlue(c));
    return qAbs(qGreen(c) - 200) <= 6 && hi >= 0 && lo >= 0 ? 10 * hi + lo : -1;
}
double liveShare(const QImage& img) {
    qsizetype n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) n += liveTenth(line[x]) >= 0;
    }
    return double(n) / (double(img.width()) * img.height());
}

// What a grab of the browser's area shows.
enum class Seen { Start, Page, Card, Blank, Other, Torn };
const char* name(Seen s) {
    switch (s) {
        case Seen::Start:
            return "start page";
        case Seen::Page:
            return "next page";
        case Seen::Card:
            return "card";
        case Seen::Blank:
            return "blank";
        case Seen::Other:
            return "other";
        case Seen::Torn:
            return "start page and next page";
    }
    return "?";
}
// The live page's tenth (liveTenth) when it is the next page seen; -1 else.
Seen classify(const QImage& img, int* tenth = nullptr) {
    const qsizetype all = qsizetype(img.width()) * img.height();
    auto share = [&](QRgb c) { return double(xdisplay::pixelsOf(img, c, 8)) / double(all); };
    if (tenth) *tenth = -1;
    if (share(kPageColour) > 0.97) return Seen::Page;
    const double live = liveShare(img);
    if (live > 0.97) {
        if (tenth) *tenth = liveTenth(img.pixel(img.width() / 2, img.height() / 2));
        return Seen::Page;
    }
    if (share(kStartColour) > 0.97) return Seen::Start;
    // A read of the screen while the cut was being drawn: the page before
    // and the one after (a page, or the card's background) and nothing else.
    const double start = share(kStartColour);
    if (start > 0.02 && (start + share(kPageColour) + live > 0.97 || start + share(qRgb(24, 26, 30)) > 0.97))
        return Seen::Torn;
    // The card: the program's dark background with its heading on it.
    if (xdisplay::pixelsOf(img, kCardHeading, 30) > 50) return Seen::Card;
    if (share(qRgb(24, 26, 30)) > 0.9 || share(kWhite) > 0.5 || share(qRgb(0, 0, 0)) > 0.5)
        return Seen::Blank;
    return Seen::Other;
}

// Starts the program with its debug log going to a file that the test reads
// as it grows (nothing of the program ever waits for the test to read a
// pipe), and waits for its main window; empty when either fails.
std::optional<xdisplay::Window> startLogged(ProgramRun& prog, QString& logFile) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_LOGGING_RULES", "zentrova.*.debug=true");
    prog.process.setProcessEnvironment(env);
    logFile = prog.folder() + "/log.txt";
    prog.process.setStandardErrorFile(logFile);
    if (!prog.start(QProcess::SeparateChannels)) return std::nullopt;
    auto main = xdisplay::waitForWindow(prog.process.processId(), QStringLiteral("Zentrova"));
    // The pointer away from the buttons: a button's tooltip would lie over
    // the browser's area.
    xdisplay::moveTo(QPoint(0, 0));
    return main;
}

struct Sample {
    qint64 ms;
    Seen seen;
    qint64 wall = 0;  // the wall clock's ms just before the read
    int tenth = -1;   // the live page's, as read
};

}  // namespace

class TestSwitchBrowser : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // preload: the Preload setting; delay: how long the next page takes to
    // answer; neverEnds: it never finishes; timeout: the LoadTimeout setting.
    // switching: the seconds of a page; live: the next page is the live one
    // (kLiveScript), held once it has drawn; byNext: switched to with
    // `zentrovactl next` while it is held, not at the countdown's end.
    // standStill: PreloadWhile=still, the start page's picture standing while the
    // next page loads in its place, or in a fresh view (freshView:
    // FreshViewEvery=1; else 0, in the start page's view).
    // expect: what the area shows after the start page, in order.
    void switchOnScreen_data() {
        QTest::addColumn<int>("preload");
        QTest::addColumn<int>("delay");
        QTest::addColumn<bool>("neverEnds");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("switching");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("byNext");
        QTest::addColumn<QList<int>>("expect");
        QTest::addColumn<bool>("standStill");
        QTest::addColumn<bool>("freshView");
        const QList<int> page{int(Seen::Page)}, card{int(Seen::Card)};
        QTest::newRow("prepared, 0.2 s page")
            << 3 << 200 << false << 30 << 4 << false << false << page << false << false;
        QTest::newRow("prepared, 1.5 s page")
            << 3 << 1500 << false << 30 << 4 << false << false << page << false << false;
        QTest::newRow("never finishes: card at its turn")
            << 3 << 0 << true << 2 << 4 << false << false << card << false << false;
        QTest::newRow("never finishes, timeout after the switch")
            << 3 << 0 << true << 5 << 4 << false << false << card << false << false;
        QTest::newRow("in place (Preload=0)")
            << 0 << 200 << false << 30 << 4 << false << false << page << false << false;
        QTest::newRow("live page, held, cut at its time")
            << 3 << 200 << false << 30 << 6 << true << false << page << false << false;
        QTest::newRow("live page, held, next while held")
            << 3 << 200 << false << 30 << 6 << true << true << page << false << false;
        QTest::newRow("standing still, 0.2 s page")
            << 3 << 200 << false << 30 << 4 << false << false << page << true << false;
        QTest::newRow("standing still, never finishes: card at its turn")
            << 3 << 0 << true << 2 << 4 << false << false << card << true << false;
        QTest::newRow("standing still, live page, cut at its time")
            << 3 << 200 << false << 30 << 6 << true << false << page << true << false;
        QTest::newRow("standing still, 0.2 s page in a fresh view")
            << 3 << 200 << false << 30 << 4 << false << false << page << true << true;
        QTest::newRow("standing still, live page in a fresh view")
            << 3 << 200 << false << 30 << 6 << true << false << page << true << true;
    }
    void switchOnScreen() {
        QFETCH(int, preload);
        QFETCH(int, delay);
        QFETCH(bool, neverEnds);
        QFETCH(int, timeout);
        QFETCH(int, switching);
        QFETCH(bool, live);
        QFETCH(bool, byNext);
        QFETCH(QList<int>, expect);
        QFETCH(bool, standStill);
        QFETCH(bool, freshView);

        LoopServer server;
        LoopServer::Reply start;
        start.body = LoopServer::colourPage(kStartColour);
        server.setReply("/start", start);
        LoopServer::Reply next;
        next.body = LoopServer::colourPage(kPageColour, live ? kLiveScript : QByteArray());
        next.delayMs = delay;
        next.neverFinish = neverEnds;
        server.setReply("/page2", next);
        database::Defaults d;
        d.mode = 1;
        d.cycles = 1;
        d.switching = switching;
        d.pages = {server.url("/page1"), server.url("/page2")};
        ProgramRun prog(d, server.url("/start"));
        {
            QSettings ini(prog.folder() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Preload", preload);
            ini.setValue("LoadTimeout", timeout);
            if (standStill) ini.setValue("PreloadWhile", "still");
            ini.setValue("FreshViewEvery", freshView ? 1 : 0);
        }
        QString logFile;
        const auto main = startLogged(prog, logFile);
        QVERIFY(main);
        QFile logReader(logFile);
        const QRect area = kBrowser.translated(main->geometry.topLeft());
        // The start page, steady for a quarter of a second (the window is being
        // exposed while the one of the row before goes away).
        Seen before = Seen::Other;
        for (QDeadlineTimer until(60000), steady(250); !until.hasExpired(); QTest::qWait(100)) {
            before = classify(xdisplay::grab(area));
            if (before != Seen::Start)
                steady = QDeadlineTimer(250);
            else if (steady.hasExpired())
                break;
        }
        if (before != Seen::Start) {
            const QString shot = QDir::temp().filePath("zentrova-switch-start.png");
            xdisplay::grab().save(shot);
            QFile f(logFile);
            f.open(QIODevice::ReadOnly);
            QFAIL(qPrintable(QStringLiteral("the start page is not in the browser's area (%1 at %2, %3); the "
                                            "screen is in %4; the program's log:\n%5")
                                 .arg(QString::fromLatin1(name(before)))
                                 .arg(area.x())
                                 .arg(area.y())
                                 .arg(shot)
                                 .arg(QString::fromUtf8(f.readAll()))));
        }
        if (live) {
            // The live rows time the hold: Start once the start-up countdown
            // is over, which would otherwise take seconds off the run's
            // countdown as well (at 00:00:00 it ends on its next tick).
            QTRY_COMPARE_WITH_TIMEOUT(prog.status().value("seconds").toInt(), 0, 20000);
            QTest::qWait(1500);
        }

        // Start leaves the start page on screen; after `switching` seconds the
        // second page of the list comes (the first is the current record),
        // or with byNext once it has been held for two seconds.
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));
        QElapsedTimer clock;
        clock.start();
        QList<Sample> samples;
        QByteArray log;
        qint64 ended = -1;  // the switch: the countdown's end, or next sent
        qint64 held = -1;
        QProcess ctlNext;
        const qint64 serverOffset = server.now() - clock.elapsed();
        // Long enough for a card after a stopped page (a new renderer).
        while (clock.elapsed() < switching * 1000 + timeout * 1000 + 10000) {
            QCoreApplication::processEvents();
            if (!logReader.isOpen()) logReader.open(QIODevice::ReadOnly);
            if (logReader.isOpen()) log += logReader.readAll();
            if (held < 0 && log.contains("the prepared page held until its cut")) held = clock.elapsed();
            if (byNext) {
                // Sent without waiting for its answer: the reads go on.
                if (ended < 0 && held >= 0 && clock.elapsed() > held + 2000) {
                    ended = clock.elapsed();
                    ctlNext.start(prog.ctl(), {QStringLiteral("next")});
                }
            } else if (ended < 0 && log.contains("zentrova.rotation: countdown ended")) {
                ended = clock.elapsed();
            }
            Sample s{clock.elapsed(), Seen::Other, QDateTime::currentMSecsSinceEpoch()};
            s.seen = classify(xdisplay::grab(area), &s.tenth);
            samples << s;
            if (ended >= 0 && samples.last().seen == Seen(expect.last()) && clock.elapsed() > ended + 1500)
                break;
        }
        QVERIFY2(ended >= 0, log.constData());
        if (byNext) {
            if (ctlNext.state() != QProcess::NotRunning) ctlNext.waitForFinished(30000);
            QCOMPARE(ctlNext.exitStatus(), QProcess::NormalExit);
            QCOMPARE(ctlNext.exitCode(), 0);
        }

        // What the area showed, run-length: start page until the switch, then
        // the expected page, nothing between (with preloading).
        // A single read unlike the ones before and after it caught the
        // screen while the cut was being drawn; a frame on screen lasts
        // several reads.
        for (qsizetype i = 1; i + 1 < samples.size(); ++i)
            if (samples[i].seen != samples[i - 1].seen && samples[i].seen != samples[i + 1].seen)
                samples[i].seen = Seen::Torn;
        QList<Seen> runs;
        QStringList story;
        for (const Sample& s : samples) {
            if (s.seen == Seen::Torn) continue;
            if (runs.isEmpty() || runs.last() != s.seen) {
                runs << s.seen;
                story
                    << QStringLiteral("%1 at %2 ms").arg(QString::fromLatin1(name(s.seen))).arg(s.ms - ended);
            }
        }
        if (logReader.isOpen()) log += logReader.readAll();
        const QString told =
            story.join(", ") +
            QStringLiteral(" (0 ms: %1)\nthe program's log:\n")
                .arg(byNext ? QStringLiteral("next sent") : QStringLiteral("the countdown ended")) +
            QString::fromUtf8(log)
                .split('\n')
                .filter("zentrova")
                .filter(QRegularExpression("^(?!.*request \"status\")"))
                .join('\n');
        QVERIFY2(!runs.isEmpty() && runs.first() == Seen::Start, qPrintable(told));
        if (runs.last() != Seen(expect.last()))
            xdisplay::grab().save(QDir::temp().filePath("zentrova-switch-end.png"));
        QVERIFY2(runs.last() == Seen(expect.last()), qPrintable(told));
        // Nothing of the next page before its time.
        for (const Sample& s : samples)
            if (s.seen != Seen::Start) QVERIFY2(s.ms >= ended - 50, qPrintable(told));
        const qsizetype torn = std::count_if(samples.begin(), samples.end(),
                                             [](const Sample& s) { return s.seen == Seen::Torn; });
        qInfo("%lld reads of the area, %lld of them torn; %s", qlonglong(samples.size()), qlonglong(torn),
              qPrintable(told));
        const auto requests = server.hits([](const QByteArray& p) { return p == "/page2"; });
        QVERIFY(!requests.isEmpty());
        const qint64 requested = requests.first().ms - serverOffset;
        if (preload > 0) {
            // Prepared ahead, and a clean cut: the start page, then the next.
            QVERIFY2(requested < ended - 1000, qPrintable(told));
            QVERIFY2(runs.size() == 2, qPrintable(told));
            // Standing still, in the one view or in a fresh one, the start
            // page's view dropped under the picture: the start page's
            // picture was what the reads above saw while the next page
            // loaded.
            QCOMPARE(log.contains("the page on screen stands still while"), standStill);
            if (standStill) {
                const QByteArray toCut = log.left(log.indexOf("zentrova.browser: cut to"));
                QCOMPARE(toCut.count("view made in"), freshView ? 2 : 1);
                QCOMPARE(toCut.count("view dropped in"), freshView ? 1 : 0);
            } else {
                QVERIFY2(log.count("view made in") >= 2, qPrintable(told));
            }
        } else {
            // In place: asked for at the switch.
            QVERIFY2(requested >= ended - 50, qPrintable(told));
        }
        if (live) {
            // It was held (and with byNext, still at the switch), but not
            // under the picture of the page standing still...
            if (standStill)
                QVERIFY2(held < 0, qPrintable(told));
            else
                QVERIFY2(held >= 0 && held < ended - 1000, qPrintable(told));
            if (byNext)
                QVERIFY2(log.contains("the prepared page runs again at its switch"), qPrintable(told));
            // ...and from its first read on the page is running: each read
            // close behind the clock, none a picture kept from before the
            // hold, and its colour moving on, forwards, read after read.
            const auto first = std::find_if(samples.begin(), samples.end(),
                                            [](const Sample& s) { return s.seen == Seen::Page; });
            QVERIFY(first != samples.end());
            QStringList reads;
            bool still = false, backwards = false;
            int changes = 0, last = -1, most = -10, least = 99;
            for (auto s = first; s != samples.end() && s->ms < first->ms + 1000; ++s) {
                if (s->seen != Seen::Page) continue;
                const int now = int((s->wall / 100) % 100);
                // In tenths, -10 to 89: a read may be a little ahead of the
                // clock as taken just before it.
                const int behind = s->tenth < 0 ? 99 : ((now - s->tenth) % 100 + 110) % 100 - 10;
                still |= behind > 10;
                most = std::max(most, behind);
                least = std::min(least, behind);
                if (s->tenth != last) {
                    reads << QStringLiteral("%1 ms: %2 (%3 behind)")
                                 .arg(s->ms - ended)
                                 .arg(s->tenth)
                                 .arg(behind);
                    if (last >= 0) {
                        backwards |= (s->tenth - last + 100) % 100 > 50;
                        if (s->ms < first->ms + 600) ++changes;
                    }
                    last = s->tenth;
                }
            }
            const QString liveTold = QStringLiteral("the live page's tenths, as read (each change):\n") +
                                     reads.join('\n') + QStringLiteral("\n") + told;
            qInfo(
                "the live page's first second on screen: %d to %d tenths behind the clock, %d changes in its "
                "first 600 ms",
                least, most, changes);
            QVERIFY2(!still, qPrintable(liveTold));
            QVERIFY2(!backwards, qPrintable(liveTold));
            QVERIFY2(changes >= 3, qPrintable(liveTold));
        }
        QCOMPARE(prog.process.state(), QProcess::Running);
    }

    // Standing still, from a page's second turn on its preparation begins as
    // long before the switch as the page took to draw at its first, and the
    // cut still comes at the countdown's end: the two pages of the list
    // (each answering after `delay`) in turn, the cut onto each read from
    // the screen at every switch. The pages are of one colour, with no text
    // or image, which the engine would hold back for half a second after a
    // load in place.
    void stillFromLastDrawTime_data() {
        QTest::addColumn<int>("delay");
        QTest::newRow("pages answering after 1 s") << 1000;
        QTest::newRow("pages answering after 0.2 s") << 200;
    }
    void stillFromLastDrawTime() {
        QFETCH(int, delay);
        const QRgb colours[2] = {qRgb(220, 20, 20), qRgb(20, 40, 220)};
        LoopServer server;
        LoopServer::Reply start;
        start.body = LoopServer::colourPage(kStartColour);
        server.setReply("/start", start);
        for (int i = 0; i < 2; ++i) {
            LoopServer::Reply r;
            r.body = LoopServer::colourPage(colours[i]);
            r.delayMs = delay;
            server.setReply("/still" + QByteArray::number(i), r);
        }
        database::Defaults d;
        d.mode = 1;
        d.cycles = 3;
        d.switching = 4;
        d.pages = {server.url("/still0"), server.url("/still1")};
        ProgramRun prog(d, server.url("/start"));
        {
            QSettings ini(prog.folder() + "/zentrova.ini", QSettings::IniFormat);
            ini.setValue("Preload", 3);
            ini.setValue("PreloadWhile", "still");
        }
        QString logFile;
        const auto main = startLogged(prog, logFile);
        QVERIFY(main);
        QFile logReader(logFile);
        const QRect area = kBrowser.translated(main->geometry.topLeft());
        auto shows = [&](const QImage& img) {
            const double all = double(img.width()) * img.height();
            for (int i = 0; i < 2; ++i)
                if (double(xdisplay::pixelsOf(img, colours[i], 8)) / all > 0.97) return i;
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(xdisplay::pixelsOf(xdisplay::grab(area), kStartColour, 8) >
                                     qsizetype(area.width()) * area.height() * 97 / 100,
                                 60000);
        QTRY_COMPARE_WITH_TIMEOUT(prog.status().value("seconds").toInt(), 0, 20000);
        QTest::qWait(1500);
        xdisplay::click(*main, kStart);
        xdisplay::moveTo(QPoint(0, 0));

        // Each switch: when the countdown ended, the page it went to, and
        // when that page was first read whole on the screen.
        struct Cut {
            qint64 ended;
            int page;
            qint64 seen = -1;
        };
        QList<Cut> cuts;
        QByteArray log;
        qsizetype scanned = 0;
        QElapsedTimer clock;
        clock.start();
        const qint64 serverOffset = server.now() - clock.elapsed();
        while (clock.elapsed() < 40000 && (cuts.size() < 4 || cuts.last().seen < 0)) {
            // The pages' server answers from this thread.
            QCoreApplication::processEvents();
            if (!logReader.isOpen()) logReader.open(QIODevice::ReadOnly);
            if (logReader.isOpen()) log += logReader.readAll();
            for (qsizetype at; (at = log.indexOf("countdown ended", scanned)) >= 0;) {
                const qsizetype to = log.indexOf("switch to", at);
                const qsizetype eol = to < 0 ? -1 : log.indexOf('\n', to);
                if (eol < 0) break;
                const QByteArray line = log.mid(to, eol - to);
                cuts << Cut{clock.elapsed(), line.contains("/still0")   ? 0
                                             : line.contains("/still1") ? 1
                                                                        : -1};
                scanned = eol;
            }
            const int now = shows(xdisplay::grab(area));
            for (Cut& c : cuts)
                if (c.seen < 0 && now == c.page) c.seen = clock.elapsed();
        }
        if (logReader.isOpen()) log += logReader.readAll();
        const QString told = QString::fromUtf8(log)
                                 .split('\n')
                                 .filter("zentrova.")
                                 .filter(QRegularExpression("^(?!.*request \"status\")"))
                                 .join('\n');
        QVERIFY2(cuts.size() >= 4, qPrintable(told));
        const auto requests = server.hits([](const QByteArray& p) { return p.startsWith("/still"); });
        QStringList story;
        for (qsizetype i = 0; i < 4; ++i) {
            const Cut& c = cuts[i];
            QVERIFY2(c.page >= 0, qPrintable(told));
            // The request that prepared it: the last for its page before the end.
            qint64 asked = -1;
            for (const LoopServer::Hit& h : requests)
                if (h.path.endsWith(QByteArray::number(c.page)) && h.ms - serverOffset <= c.ended)
                    asked = h.ms - serverOffset;
            story << QStringLiteral("switch %1 onto page %2: asked %3 ms before, on screen %4 ms after")
                         .arg(i + 1)
                         .arg(c.page)
                         .arg(asked < 0 ? -1 : c.ended - asked)
                         .arg(c.seen < 0 ? -1 : c.seen - c.ended);
        }
        const QString all = story.join('\n') + QStringLiteral("\nthe program's log:\n") + told;
        qInfo("%s", qPrintable(story.join("; ")));
        for (qsizetype i = 0; i < 4; ++i) {
            const Cut& c = cuts[i];
            // On screen at the countdown's end (a read every few ms, and the
            // log line read as it comes): loaded and shown in time at its
            // first turn and at its second.
            QVERIFY2(c.seen >= 0 && c.seen - c.ended < 60, qPrintable(all));
        }
        // Its second turn began later than its first, from its draw time.
        QVERIFY2(story[2].contains("asked") && story[3].contains("asked"), qPrintable(all));
        for (qsizetype i = 2; i < 4; ++i) {
            qint64 first = -1, second = -1;
            for (const LoopServer::Hit& h : requests)
                if (h.path.endsWith(QByteArray::number(cuts[i].page))) {
                    const qint64 t = h.ms - serverOffset;
                    if (t <= cuts[i - 2].ended) first = cuts[i - 2].ended - t;
                    if (t > cuts[i - 2].ended && t <= cuts[i].ended) second = cuts[i].ended - t;
                }
            QVERIFY2(cuts[i].page == cuts[i - 2].page, qPrintable(all));
            QVERIFY2(first > 3000 && second > delay + PageSwitcher::kStillMarginMs && second < first - 1000,
                     qPrintable(all));
        }
        QCOMPARE(prog.process.state(), QProcess::Running);
    }
};

QTEST_MAIN(TestSwitchBrowser)
#include "test_switch_browser.moc"
