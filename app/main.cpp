#include <malloc.h>

#include <QAction>
#include <QApplication>
#include <QLockFile>
#include <QTimer>

#include "app/control.h"
#include "app/form1.h"
#include "app/metrics.h"
#include "app/options.h"
#include "app/screenbeat.h"
#include "app/startup.h"
#include "app/startuptrace.h"
#include "app/stopsignals.h"
#include "store/controlsocket.h"
#include "store/progfolder.h"
#include "store/runsettings.h"
#include "ui/rendering.h"

int main(int argc, char** argv) {
    startuptrace::begin();
    startuptrace::mark("main entered");
    // The command line first: --help, --version and a mistyped option answer
    // without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    options::Options options;
    if (const std::optional<int> status = options::read(arguments, options)) return *status;

    // The browser engine shares its GL contexts with the windows.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentrova"));
    startuptrace::mark("QApplication made");
    // One program per program folder: a second start brings the running
    // one to the front instead of a second rotation over the same file,
    // also when both were started at the same moment.
    QLockFile folderLock(controlsocket::lockPath(progfolder::path()));
    if (const std::optional<int> status = ControlServer::claimFolder(folderLock, progfolder::path()))
        return *status;
    startuptrace::mark("folder lock taken");
    rendering::chooseForBrowser();
    if (RunSettings::preloadStill()) rendering::withoutPaintHolding();
    // On a server, the screen's name is its own before anything shows.
    ScreenBeat* beat = ScreenBeat::claim();
    if (!beat && RunSettings::sync())
        qWarning(
            "Sync=on is for the screens of a Group on a database server: the list is a file, and the "
            "screen runs on its own");
    Form1* f1 = startup::run(options);
    // zentrovactl's way in, and the server's for the remote commands.
    auto* control = new ControlServer(f1);
    control->listen();
    startuptrace::mark("control socket listening");
    if (beat) beat->attach(f1, control);
    QTimer::singleShot(0, [] { startuptrace::mark("event loop running"); });
    // Metrics in zentrova.ini: the metrics for Prometheus.
    metrics::Metrics::start(f1);
    // A stop from outside (systemd, the session's end, Ctrl+C) is the tray's
    // Quit: the main window unloads, the browser's profile is written out,
    // the screen saver is let go, the socket and the lock are removed, and
    // the status is 0. Until here a signal ends the program at once: nothing
    // of a page has been kept yet.
    stopsignals::install([f1] { f1->mnuTrayQuit->trigger(); });

    // Every page switch frees what the page before it held on the browser's
    // side, scattered over the heap; the C library keeps those pages unless
    // asked. Left running for days, the program hands them back once a
    // minute (a few milliseconds of work).
    QTimer trim;
    trim.setTimerType(Qt::CoarseTimer);
    QObject::connect(&trim, &QTimer::timeout, [] { malloc_trim(0); });
    trim.start(60000);

    const int status = QApplication::exec();
    delete f1;
    return status;
}
