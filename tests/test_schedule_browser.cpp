// The pages' own options as a wall screen shows them: the real program in
// automatic mode with its page over the whole screen (Presentation=
// fullscreen) on a display without a window manager, each page's options set
// with zentrovactl before the program starts, pages of one colour each
// served on loopback. The screen is read from the X server as fast as it
// answers, so that how long each page stays on screen is seen; the pages
// themselves report their width and scroll position to the server. One run
// of the program serves the cases that look at the same rotation: a run of
// its own each for the pages' own times, hours and groups, for a list with nothing
// on yet, and for ScreenOff.
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <QtTest>
#include <memory>

#include "tests/loopserver.h"
#include "tests/programrun.h"
#include "tests/xdisplay.h"

namespace {

// What the grabs read of the full-screen page: away from the overlay's
// corner (lower right), small enough to be read every few tens of ms.
const QRect kArea(80, 80, 480, 360);

const QRgb kStartColour = qRgb(230, 220, 60);

// A page of the list: its path on the server, its colour, its options as
// zentrovactl takes them, and what it runs.
struct Page {
    QByteArray path;
    QRgb colour;
    QStringList options = {};
    QByteArray script = {};
    bool tall = false;  // three screens tall
};

// What one read of the screen showed: the page whose colour covers it (-1
// none, -2 the start page), whether it was dark (the program's own
// background), and whether the X screen saver was on.
struct Sample {
    qint64 ms;  // the server's clock
    int page;
    bool dark;
    bool saverOn;
};

// A stretch of samples showing the same; `to` is the first sample of the
// next stretch (the last sample's time for the last).
struct Stretch {
    int page;
    qint64 from, to;
    qint64 length() const { return to - from; }
};

QString wallClock(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

// The program, its server and what the screen showed.
struct Screen {
    LoopServer server;
    QList<Page> pages;
    std::unique_ptr<ProgramRun> prog;
    QList<Sample> samples;
    QString trouble;  // why the run could not be watched as planned
    // The server's clock against the machine's.
    const qint64 epoch = QDateTime::currentMSecsSinceEpoch() - server.now();

    Screen(const QList<Page>& list, const QMap<QString, QVariant>& ini) : pages(list) {
        database::Defaults d;
        d.mode = 0;  // automatic: the run starts by itself, 10 s after start-up
        d.cycles = 10;
        d.switching = 10;
        d.pages.clear();
        for (const Page& p : pages) {
            d.pages << server.url(QString::fromLatin1(p.path));
            const QByteArray look = "margin:0;height:" + QByteArray(p.tall ? "300vh" : "100vh") +
                                    ";background:" + QColor(p.colour).name().toLatin1();
            const QByteArray script = p.script.isEmpty() ? QByteArray() : "<script>" + p.script + "</script>";
            server.setReply(p.path, LoopServer::Reply{200, "text/html",
                                                      "<!doctype html><html><head><title>p</title></head>"
                                                      "<body style='" +
                                                          look + "'>" + script + "</body></html>"});
        }
        server.setReply("/start", LoopServer::Reply{200, "text/html", LoopServer::colourPage(kStartColour)});
        prog = std::make_unique<ProgramRun>(d, server.url("/start"));
        QSettings s(prog->folder() + "/zentrova.ini", QSettings::IniFormat);
        s.setValue("Presentation", "fullscreen");
        for (auto it = ini.cbegin(); it != ini.cend(); ++it) s.setValue(it.key(), it.value());
    }

    // The options through zentrovactl (the pages' ids are 1, 2, ... in the
    // list's order), then the program.
    bool start() {
        for (int i = 0; i < pages.size(); ++i) {
            if (pages[i].options.isEmpty()) continue;
            const CtlAnswer a = prog->runCtl(QStringList{"page", QString::number(i + 1)} + pages[i].options);
            if (a.status != 0) {
                trouble = QStringLiteral("zentrovactl page %1 %2: %3")
                              .arg(i + 1)
                              .arg(pages[i].options.join(' '), a.err);
                return false;
            }
        }
        xdisplay::moveTo(QPoint(0, 0));
        if (!prog->start()) {
            trouble = QStringLiteral("the program did not start");
            return false;
        }
        return true;
    }

    qint64 serverMs(const QDateTime& t) const { return t.toMSecsSinceEpoch() - epoch; }
    // Once the start page is on screen the program answers zentrovactl.
    bool up = false;

    Sample sample() const {
        const QImage img = xdisplay::grab(kArea);
        const qsizetype all = qsizetype(img.width()) * img.height();
        Sample s{server.now(), -1, false, xdisplay::screenSaverOn().value_or(false)};
        if (all == 0) return s;
        auto covers = [&](QRgb c) { return xdisplay::pixelsOf(img, c, 8) > all * 97 / 100; };
        if (covers(kStartColour)) s.page = -2;
        for (int i = 0; i < pages.size() && s.page == -1; ++i)
            if (covers(pages[i].colour)) s.page = i;
        qsizetype dark = 0;
        for (int y = 0; y < img.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            for (int x = 0; x < img.width(); ++x) dark += qGray(line[x]) < 64;
        }
        s.dark = s.page == -1 && dark > all * 8 / 10;
        return s;
    }

    // Reads the screen until `done` says so or the server's clock reaches
    // `untilMs`; `each` runs between reads (the server answers meanwhile).
    void watch(qint64 untilMs, const std::function<bool()>& done, const std::function<void()>& each = {}) {
        while (server.now() < untilMs && (!done || !done())) {
            // A read every 10 ms or so, the server answering between them.
            QTest::qWait(10);
            samples << sample();
            up |= samples.last().page == -2;
            if (each) each();
            if (prog->process.state() != QProcess::Running) {
                trouble = QStringLiteral("the program ended");
                return;
            }
        }
        if (server.now() >= untilMs) {
            const QString shot = QDir::temp().filePath("zentrova-schedule-end.png");
            xdisplay::grab().save(shot);
            trouble = QStringLiteral("not seen in time; the screen is in %1; seen: %2").arg(shot, story());
        }
    }

    // The stretches of the screen; a single read unlike the ones on either
    // side caught a cut being drawn and is left out.
    QList<Stretch> stretches() const {
        QList<Stretch> out;
        for (qsizetype i = 0; i < samples.size(); ++i) {
            const Sample& s = samples[i];
            const bool blip = i > 0 && i + 1 < samples.size() && samples[i - 1].page != s.page &&
                              samples[i + 1].page != s.page;
            if (blip) continue;
            if (!out.isEmpty()) out.last().to = s.ms;
            if (out.isEmpty() || out.last().page != s.page) out << Stretch{s.page, s.ms, s.ms};
        }
        return out;
    }
    // The stretches of the list's pages from the first on: the start page
    // before, and nothing else between.
    QList<Stretch> pageStretches() const {
        QList<Stretch> out;
        for (const Stretch& s : stretches())
            if (s.page >= 0 || !out.isEmpty()) out << s;
        return out;
    }
    QString nameOf(int page) const {
        return page >= 0    ? QString::fromLatin1(pages[page].path)
               : page == -2 ? QStringLiteral("start page")
                            : QStringLiteral("other");
    }
    QString story() const {
        QStringList out;
        for (const Stretch& s : stretches())
            out << QStringLiteral("%1 %2-%3").arg(nameOf(s.page)).arg(s.from).arg(s.to);
        QStringList asked;
        for (const LoopServer::Hit& h : server.hits([](const QByteArray& p) { return p != "/favicon.ico"; }))
            if (!h.path.contains('?'))
                asked << QStringLiteral("%1 %2").arg(QString::fromLatin1(h.path)).arg(h.ms);
        return QStringLiteral("screen: %1; requests: %2").arg(out.join(", "), asked.join(", "));
    }
    QList<qint64> requestsOf(const QByteArray& path) const {
        QList<qint64> out;
        for (const LoopServer::Hit& h : server.hits([&](const QByteArray& p) { return p == path; }))
            out << h.ms;
        return out;
    }
    // What a page sent back as /<what>?<its fields joined by &>.
    struct Report {
        qint64 ms;
        QStringList fields;
    };
    QList<Report> reports(const QByteArray& what, const QString& page) const {
        QList<Report> out;
        const QByteArray prefix = "/" + what + "?";
        for (const LoopServer::Hit& h :
             server.hits([&](const QByteArray& p) { return p.startsWith(prefix); })) {
            const QStringList fields = QString::fromLatin1(h.path.mid(prefix.size())).split('&');
            if (fields.value(0) == page) out << Report{h.ms, fields.mid(1)};
        }
        return out;
    }
};

// How far a time on screen or a request may be from its due time: the
// ticks, the drawing of a cut and the reads of the screen.
constexpr qint64 kTolerance = 350;

}  // namespace

class TestScheduleBrowser : public QObject {
    Q_OBJECT

    // Pages of their own times, two pages off their hours between them, and
    // one for another group than the screen's.
    std::unique_ptr<Screen> m_rotation;
    QJsonObject m_rotationStatus;
    // A list with nothing on until `m_from`; its pages zoom and scroll.
    std::unique_ptr<Screen> m_later;
    QDateTime m_from;
    qint64 m_nothingOnSeen = -1;  // when status first said nothing-on
    QJsonObject m_nothingOnStatus;

    static constexpr int kA = 0, kHoursOver = 1, kB = 2, kUntilOver = 3, kOtherGroup = 4;

    // /a of 2 s and /b of 6 s, with a page whose hours ended a minute ago
    // between them and one whose until passed a minute ago after them, on a
    // screen of Group lobby: /a is for lobby, /b for every screen, the last
    // page for hall only. Watched over two rounds.
    Screen& rotation() {
        if (m_rotation) return *m_rotation;
        const QDateTime now = QDateTime::currentDateTime();
        // The window ended a minute or more ago; near midnight it started
        // the day before and ran past midnight, and comes again tonight.
        const int end = int((now.time().msecsSinceStartOfDay() / 1000 - 60 + 86400) % 86400 / 60);
        const int start = (end - 10 + 1440) % 1440;
        auto hhmm = [](int minute) {
            return QStringLiteral("%1:%2")
                .arg(minute / 60, 2, 10, QChar('0'))
                .arg(minute % 60, 2, 10, QChar('0'));
        };
        m_rotation = std::make_unique<Screen>(
            QList<Page>{{"/a", qRgb(200, 40, 40), {"--seconds", "2", "--groups", "lobby"}},
                        {"/hours-over", qRgb(240, 140, 0), {"--hours", hhmm(start) + "-" + hhmm(end)}},
                        {"/b", qRgb(40, 80, 220), {"--seconds", "6"}},
                        {"/until-over", qRgb(160, 40, 200), {"--until", wallClock(now.addSecs(-60))}},
                        {"/other-group", qRgb(90, 200, 230), {"--groups", "hall,kitchen"}}},
            QMap<QString, QVariant>{{"Group", "lobby"}});
        Screen& s = *m_rotation;
        if (!s.start()) return s;
        // a (the first), b, a, b, a, and b begun.
        s.watch(s.server.now() + 90000, [&] {
            const QList<Stretch> st = s.pageStretches();
            return st.size() >= 6 && s.server.now() > st.last().from + 500;
        });
        m_rotationStatus = s.prog->status();
        s.prog.reset();
        return s;
    }

    // Every page from 28 s after now: the program starts, finds nothing on
    // at the automatic start, and its first page comes at that time. The
    // pages after it zoom (one of zoom 2, the same page without) and scroll
    // (one three screens tall, one that fits).
    static constexpr int kFirst = 0, kZoomed = 1, kPlain = 2, kTall = 3, kShort = 4;
    static QDateTime fromInABit() {
        const QDateTime now = QDateTime::currentDateTime();
        return now.addMSecs(28000 + 1000 - now.time().msec());
    }
    static QByteArray widthReport(const char* page) {
        return "const r = () => fetch('/width?" + QByteArray(page) +
               "&' + innerWidth); r(); addEventListener('resize', r);";
    }
    static QByteArray scrollReport(const char* page) {
        return "const t0 = Date.now(); setInterval(() => fetch('/scrolly?" + QByteArray(page) +
               "&' + t0 + '&' + Math.round(scrollY) + '&' + (document.documentElement.scrollHeight - "
               "innerHeight)), 250);";
    }

    Screen& later() {
        if (m_later) return *m_later;
        m_from = fromInABit();
        const QStringList from{"--from", wallClock(m_from)};
        m_later = std::make_unique<Screen>(
            QList<Page>{
                {"/first", qRgb(20, 200, 40), from + QStringList{"--seconds", "2"}},
                {"/zoomed", qRgb(0, 160, 160), from + QStringList{"--seconds", "2", "--zoom", "2"},
                 widthReport("zoomed")},
                {"/plain", qRgb(220, 100, 160), from + QStringList{"--seconds", "2"}, widthReport("plain")},
                {"/tall", qRgb(120, 120, 20), from + QStringList{"--seconds", "4", "--scroll", "on"},
                 scrollReport("tall"), true},
                {"/short", qRgb(90, 40, 140), from + QStringList{"--seconds", "2", "--scroll", "on"},
                 scrollReport("short")}},
            QMap<QString, QVariant>{});
        Screen& s = *m_later;
        if (!s.start()) return s;
        const qint64 fromMs = s.serverMs(m_from);
        qint64 asked = 0;
        s.watch(
            fromMs + 30000,
            [&] {
                const QList<Stretch> st = s.pageStretches();
                return !st.isEmpty() && st.last().page == kShort && st.last().length() >= 2000;
            },
            [&] {
                // While nothing is on, what status says (once it says so).
                if (m_nothingOnSeen >= 0 || !s.up || s.server.now() > fromMs - 3000 ||
                    s.server.now() < asked + 1000)
                    return;
                asked = s.server.now();
                const QJsonObject st = s.prog->status();
                if (st.value("state") == QLatin1String("nothing-on")) {
                    m_nothingOnSeen = asked;
                    m_nothingOnStatus = st;
                }
            });
        s.prog.reset();
        return s;
    }

private slots:
    void initTestCase() { ZENTROVA_REQUIRE_DISPLAY(); }

    // Each page stays on screen its own seconds and one more, and is asked
    // for ahead of its turn (Preload), a round of both taking 3 + 7 s.
    void eachPageItsOwnTime() {
        Screen& s = rotation();
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        const QString told = s.story();
        qInfo("%s", qPrintable(told));
        const QList<Stretch> st = s.pageStretches();
        // a, b, a, b, ... and nothing between them (a cut, no blank frame).
        for (int i = 0; i < st.size(); ++i) QVERIFY2(st[i].page == (i % 2 == 0 ? kA : kB), qPrintable(told));
        // From the second on (the first stays the automatic start's 6 s);
        // the last has not ended.
        for (int i = 1; i + 1 < st.size(); ++i) {
            const qint64 want = st[i].page == kA ? 3000 : 7000;
            QVERIFY2(qAbs(st[i].length() - want) <= kTolerance,
                     qPrintable(QStringLiteral("%1 stayed %2 ms, not %3: %4")
                                    .arg(s.nameOf(st[i].page))
                                    .arg(st[i].length())
                                    .arg(want)
                                    .arg(told)));
        }
        // Each turn asked for at most the lead and a second before it
        // (the switching time's second), and not after it.
        for (int i = 1; i < st.size(); ++i) {
            const QList<qint64> asked = s.requestsOf(s.pages[st[i].page].path);
            QVERIFY2(std::any_of(asked.begin(), asked.end(),
                                 [&](qint64 ms) {
                                     return ms >= st[i].from - 4000 - kTolerance && ms <= st[i].from + 200;
                                 }),
                     qPrintable(QStringLiteral("turn %1: %2").arg(i).arg(told)));
        }
        // Round after round: a page asked for again 3 + 7 s after it was
        // (the first request of each is the start's, not a round's).
        for (const int page : {kA, kB}) {
            const QList<qint64> asked = s.requestsOf(s.pages[page].path);
            QVERIFY2(asked.size() >= 3, qPrintable(told));
            for (int i = 2; i < asked.size(); ++i)
                QVERIFY2(qAbs(asked[i] - asked[i - 1] - 10000) <= kTolerance, qPrintable(told));
        }
        // status: the page on screen (b) and its own time.
        QCOMPARE(m_rotationStatus.value("state").toString(), QStringLiteral("running"));
        QCOMPARE(m_rotationStatus.value("id").toInt(), kB + 1);
        QCOMPARE(m_rotationStatus.value("pageSeconds").toInt(), 6);
    }

    // Pages whose hours, or whose until, ended a minute ago, and a page for
    // other groups than the screen's, are passed over round after round:
    // never asked for, never on screen; the screen's group's page is.
    void pagesOffTheirHoursPassedOver() {
        Screen& s = rotation();
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        for (const int page : {kHoursOver, kUntilOver, kOtherGroup}) {
            QVERIFY2(s.requestsOf(s.pages[page].path).isEmpty(), qPrintable(s.story()));
            for (const Sample& sm : s.samples) QVERIFY2(sm.page != page, qPrintable(s.story()));
        }
        QVERIFY2(s.requestsOf("/a").size() >= 3 && s.requestsOf("/b").size() >= 3, qPrintable(s.story()));
    }

    // Nothing on: no page of the list is asked for, status says nothing-on
    // and when the next comes on, and the first comes on at its time by
    // itself.
    void nothingOnUntilTheFirstComesOn() {
        Screen& s = later();
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        const qint64 fromMs = s.serverMs(m_from);
        const QString told = s.story();
        for (const Page& p : s.pages)
            for (const qint64 ms : s.requestsOf(p.path)) QVERIFY2(ms >= fromMs, qPrintable(told));
        QVERIFY2(m_nothingOnSeen >= 0, "status never said nothing-on before the first page's time");
        const QDateTime next =
            QDateTime::fromString(m_nothingOnStatus.value("nextOn").toString(), Qt::ISODate);
        QVERIFY2(next == m_from, QJsonDocument(m_nothingOnStatus).toJson().constData());
        QCOMPARE(m_nothingOnStatus.value("seconds").toInt(), 0);

        // The list's first page, at its time.
        const auto asked = s.server.hits([&](const QByteArray& p) {
            return std::any_of(s.pages.begin(), s.pages.end(), [&](const Page& pg) { return pg.path == p; });
        });
        QVERIFY2(!asked.isEmpty(), qPrintable(told));
        QVERIFY2(asked.first().path == "/first" && asked.first().ms <= fromMs + 1500,
                 qPrintable(QStringLiteral("the first page asked for was %1, %2 ms after its time; %3")
                                .arg(QString::fromLatin1(asked.first().path))
                                .arg(asked.first().ms - fromMs)
                                .arg(told)));
        const QList<Stretch> st = s.pageStretches();
        QVERIFY2(!st.isEmpty() && st.first().page == kFirst && st.first().from <= fromMs + 2000 &&
                     st.first().length() >= 2500,
                 qPrintable(told));
    }

    // While nothing is on, the program's dark card is on screen, not the
    // page that was there before.
    void nothingOnCardIsDrawn() {
        Screen& s = later();
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        QVERIFY2(m_nothingOnSeen >= 0, "status never said nothing-on");
        const qint64 fromMs = s.serverMs(m_from);
        int read = 0;
        for (const Sample& sm : s.samples) {
            if (sm.ms < m_nothingOnSeen + 1000 || sm.ms >= fromMs) continue;
            ++read;
            QVERIFY2(sm.dark, qPrintable(QStringLiteral("at %1 ms, %2 ms after status said nothing-on, the "
                                                        "screen showed %3, not the dark card")
                                             .arg(sm.ms)
                                             .arg(sm.ms - m_nothingOnSeen)
                                             .arg(s.nameOf(sm.page))));
        }
        QVERIFY2(read > 10, qPrintable(s.story()));
    }

    // A page of zoom 2 is half as wide in CSS pixels as the same page
    // without (what each reports last, as it was on screen).
    void ownZoomHalvesTheWidth() {
        Screen& s = later();
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        const auto zoomed = s.reports("width", "zoomed"), plain = s.reports("width", "plain");
        QVERIFY2(!zoomed.isEmpty() && !plain.isEmpty(), qPrintable(s.story()));
        const int wide = plain.last().fields.value(0).toInt(), narrow = zoomed.last().fields.value(0).toInt();
        QVERIFY2(wide >= 1000, qPrintable(QString::number(wide)));
        QVERIFY2(qAbs(narrow * 2 - wide) <= 4,
                 qPrintable(QStringLiteral("zoomed %1, plain %2").arg(narrow).arg(wide)));
    }

    // A page three screens tall with scroll=on goes from its top to its
    // bottom over its time on screen, not before; one that fits stays put.
    void scrollsOverItsTime() {
        Screen& s = later();
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        const QList<Stretch> st = s.pageStretches();
        auto turnOf = [&](int page) {
            for (const Stretch& x : st)
                if (x.page == page) return x;
            return Stretch{page, -1, -1};
        };
        const Stretch tall = turnOf(kTall), fits = turnOf(kShort);
        QVERIFY2(tall.from >= 0 && fits.from >= 0, qPrintable(s.story()));

        // The load that was on screen: the one reporting during its turn.
        const auto all = s.reports("scrolly", "tall");
        QString shown;
        for (const auto& r : all)
            if (r.ms > tall.from + 300 && r.ms < tall.to) shown = r.fields.value(0);
        QVERIFY2(!shown.isEmpty(), qPrintable(s.story()));
        QList<int> ys;
        int bottom = 0;
        QStringList told;
        for (const auto& r : all) {
            if (r.fields.value(0) != shown) continue;
            told << QStringLiteral("%1@%2").arg(r.fields.value(1)).arg(r.ms - tall.from);
            bottom = r.fields.value(2).toInt();
            if (r.ms < tall.from - 100)
                QVERIFY2(r.fields.value(1).toInt() == 0,
                         qPrintable("scrolled before its turn: " + told.join(' ')));
            else if (r.ms <= tall.to)
                ys << r.fields.value(1).toInt();
        }
        const QString story = QStringLiteral("scrollY at ms into its turn: ") + told.join(' ');
        QVERIFY2(bottom > 1500, qPrintable(story));
        QVERIFY2(!ys.isEmpty() && ys.first() == 0, qPrintable(story));
        for (int i = 1; i < ys.size(); ++i) QVERIFY2(ys[i] >= ys[i - 1], qPrintable(story));
        QVERIFY2(ys.last() >= bottom * 9 / 10, qPrintable(story));
        // Smoothly: many positions between the top and the bottom.
        const QSet<int> between(ys.begin(), ys.end());
        QVERIFY2(between.size() >= 6, qPrintable(story));

        int read = 0;
        for (const auto& r : s.reports("scrolly", "short")) {
            QVERIFY2(r.fields.value(1) == "0" && r.fields.value(2) == "0", qPrintable(r.fields.join('&')));
            read += r.ms >= fits.from && r.ms <= fits.to;
        }
        QVERIFY2(read >= 4, qPrintable(s.story()));
    }

    // ScreenOff=on: while nothing is on the X screen saver is forced on; it
    // lets go before the next page comes on (the program wakes the display
    // 5 s ahead), and the page is on screen at its time.
    void screenOffWhileNothingOn() {
        QVERIFY2(xdisplay::screenSaverOn().has_value(), "the display has no screen saver extension");
        const auto saverOff = qScopeGuard([] { xdisplay::setScreenSaver(0); });
        const QDateTime from = fromInABit();
        Screen s({{"/first", qRgb(20, 200, 40), {"--from", wallClock(from)}}}, {{"ScreenOff", "on"}});
        QVERIFY2(s.start(), qPrintable(s.trouble));
        const qint64 fromMs = s.serverMs(from);
        qint64 nothingOn = -1, asked = 0;
        s.watch(
            fromMs + 20000,
            [&] {
                const QList<Stretch> st = s.pageStretches();
                return !st.isEmpty() && st.last().length() >= 1500;
            },
            [&] {
                if (nothingOn >= 0 || !s.up || s.server.now() > fromMs - 6000 ||
                    s.server.now() < asked + 1000)
                    return;
                asked = s.server.now();
                if (s.prog->status().value("state") == QLatin1String("nothing-on")) nothingOn = asked;
            });
        QVERIFY2(s.trouble.isEmpty(), qPrintable(s.trouble));
        QVERIFY2(nothingOn >= 0, "status never said nothing-on in time to see the screen saver");
        QVERIFY2(nothingOn + 1500 < fromMs - 5500,
                 "the program came to nothing-on too late to see the screen saver held on");
        // The saver's state between a and b, as it changed (ms from the page's time).
        auto saverAt = [&](qint64 a, qint64 b) {
            QStringList out;
            int was = -1;
            for (const Sample& sm : s.samples)
                if (sm.ms >= a && sm.ms < b && int(sm.saverOn) != was) {
                    was = sm.saverOn;
                    out << QStringLiteral("%1 at %2").arg(sm.saverOn ? "on" : "off").arg(sm.ms - fromMs);
                }
            return out.join(", ");
        };
        for (const Sample& sm : s.samples) {
            if (sm.ms < nothingOn - 1000)
                QVERIFY2(!sm.saverOn, qPrintable("on before nothing was on: " + saverAt(0, nothingOn)));
            else if (sm.ms >= nothingOn + 1500 && sm.ms < fromMs - 5500)
                QVERIFY2(sm.saverOn,
                         qPrintable("not held on while nothing was on (ms from the page's time): " +
                                    saverAt(nothingOn, fromMs)));
            else if (sm.ms >= fromMs - 4000)
                QVERIFY2(!sm.saverOn, qPrintable("not let go for the page (ms from its time): " +
                                                 saverAt(fromMs - 6000, fromMs + 3000)));
        }
        const QList<qint64> first = s.requestsOf("/first");
        QVERIFY2(!first.isEmpty() && first.first() >= fromMs && first.first() <= fromMs + 1500,
                 qPrintable(s.story()));
    }
};

QTEST_MAIN(TestScheduleBrowser)
#include "test_schedule_browser.moc"
