// The yardstick for the program's start-up, memory and schedule: nothing but a
// QWebEngineView of the program's browser size.
//
//   bare_browser [--trim] [--fullscreen] URL  shows URL (over the whole screen) and stays
//   bare_browser [--trim] --rotate MODE [--first MS] [--every MS] [--times MS,MS,...] [--log]
//                URL1 URL2 ...
//                                         shows URL1, then after MS (default
//                                         1000) the next URL every second (or
//                                         every MS given with --every); --times
//                                         gives each URL a time of its own, in
//                                         the order of the URLs (URL1's comes
//                                         after its first turn); --log
//                                         writes "<time> countdown ended" to
//                                         standard error at each switch, as the
//                                         program's log does under
//                                         QT_MESSAGE_PATTERN="%{time boot} ..."
//   bare_browser [--trim] [--fullscreen] --scroll MS [--every MS2] URL
//                                         shows URL and, once it has loaded,
//                                         scrolls it over MS with the
//                                         program's own scroll script
//                                         (ui/scripts/scroll.js, built in
//                                         here as it is into the program);
//                                         loads it again every MS2 (default
//                                         MS) and scrolls it anew
//
// MODE is how the second is kept:
//   anchored  a precise timer aimed at start + n seconds for the n-th switch
//             (with --times: start + the first MS + the times of the pages
//             shown since): neither handler time nor a late tick adds up (the
//             best a timer can do on this machine)
//   rearmed   a precise timer armed again for 1000 ms (the page's time) at
//             the end of each tick
//   coarse    the same with Qt's default (coarse) timer, which may fire up to
//             5 % of the interval early or late
//
// --trim hands freed heap back to the system once a minute (malloc_trim), as
// the program does. The composition of the view is left to the environment
// (QT_QUICK_BACKEND=software asks Qt Quick for its software renderer).
#include <malloc.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    auto take = [&](const QString& flag) {
        if (args.isEmpty() || args.first() != flag) return false;
        args.removeFirst();
        return true;
    };
    const bool trim = take("--trim");
    const bool fullscreen = take("--fullscreen");
    QString mode;
    int scrollMs = 0;
    int scrollEvery = 0;
    if (take("--scroll") && !args.isEmpty()) {
        scrollMs = std::max(1, args.takeFirst().toInt());
        scrollEvery = take("--every") && !args.isEmpty() ? std::max(1, args.takeFirst().toInt()) : scrollMs;
    }
    int first = 1000;
    int every = 1000;
    QList<int> times;  // each URL's own time, when given
    bool log = false;
    if (take("--rotate")) {
        mode = args.isEmpty() ? QString() : args.takeFirst();
        // A later first switch lets the engine finish starting, as the
        // program's automatic-start countdown does.
        if (take("--first") && !args.isEmpty()) first = args.takeFirst().toInt();
        if (take("--every") && !args.isEmpty()) every = std::max(1, args.takeFirst().toInt());
        if (take("--times") && !args.isEmpty())
            for (const QString& t : args.takeFirst().split(',')) times << std::max(1, t.toInt());
        log = take("--log");
    }
    const bool known = mode.isEmpty() || mode == "anchored" || mode == "rearmed" || mode == "coarse";
    if (args.isEmpty() || !known || (!times.isEmpty() && times.size() != args.size())) {
        std::fprintf(
            stderr,
            "usage: bare_browser [--trim] [--rotate anchored|rearmed|coarse [--first MS] [--every MS] "
            "[--times MS,... (one a URL)] [--log]] URL...\n"
            "       bare_browser [--trim] [--fullscreen] --scroll MS [--every MS] URL\n");
        return 2;
    }

    QWebEngineView view;
    if (fullscreen) {
        // As the program does on a display without a window manager: the
        // view takes the screen's place itself.
        view.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        view.setGeometry(QGuiApplication::primaryScreen()->geometry());
        view.showFullScreen();
    } else {
        view.resize(747, 539);
        view.show();
    }
    view.load(QUrl(args.first()));

    // As the program does it: the script, called with the time left, in a
    // world of its own, once the page has loaded.
    QTimer again;
    if (scrollMs > 0) {
        QFile f(QStringLiteral(":/bare/scroll.js"));
        if (!f.open(QIODevice::ReadOnly)) qFatal("scroll.js is missing from the resources");
        const QString run = QString::fromUtf8(f.readAll()) + QStringLiteral("(%1);").arg(scrollMs);
        QObject::connect(&view, &QWebEngineView::loadFinished, [&view, run](bool ok) {
            if (ok) view.page()->runJavaScript(run, QWebEngineScript::ApplicationWorld);
        });
        const QUrl url(args.first());
        QObject::connect(&again, &QTimer::timeout, [&view, url] { view.load(url); });
        again.setTimerType(Qt::PreciseTimer);
        again.start(scrollEvery);
    }

    QTimer trimmer;
    QObject::connect(&trimmer, &QTimer::timeout, [] { malloc_trim(0); });
    if (trim) trimmer.start(60000);

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(mode == "coarse" ? Qt::CoarseTimer : Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    qsizetype next = 1;
    // The anchored timer's next switch, from the start: the first, then the
    // time of each page shown since added.
    qint64 due = first;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (log) {
            // Stamped as the program's log is under QT_MESSAGE_PATTERN's
            // %{time boot}: seconds and milliseconds of the monotonic clock.
            const qint64 ms = QDeadlineTimer::current().deadline();
            std::fprintf(stderr, "%6lld.%03lld countdown ended\n", ms / 1000, ms % 1000);
            std::fflush(stderr);
        }
        const qsizetype shown = next % args.size();
        view.load(QUrl(args[shown]));
        ++next;
        const int time = times.isEmpty() ? every : times[shown];
        if (mode == "anchored") {
            due += time;
            timer.start(static_cast<int>(std::max<qint64>(0, due - clock.elapsed())));
        } else {
            timer.start(time);
        }
    });
    if (!mode.isEmpty()) timer.start(first);
    return QApplication::exec();
}
