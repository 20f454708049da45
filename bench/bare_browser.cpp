// The yardstick for the program's start-up, memory and schedule: nothing but a
// QWebEngineView of the program's browser size.
//
//   bare_browser URL                      shows URL and stays
//   bare_browser --rotate [--first MS] URL1 URL2 ...
//                                         shows URL1, then after MS (default
//                                         1000) the next URL every second with
//                                         a plain re-armed QTimer
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool rotate = !args.isEmpty() && args.first() == QLatin1String("--rotate");
    int first = 1000;
    if (rotate) {
        args.removeFirst();
        // A later first switch lets the engine finish starting, as the
        // program's automatic-start countdown does.
        if (args.size() > 1 && args.first() == QLatin1String("--first")) {
            first = args[1].toInt();
            args.remove(0, 2);
        }
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: bare_browser [--rotate [--first MS]] URL...\n");
        return 2;
    }

    QWebEngineView view;
    view.resize(747, 539);
    view.show();
    view.load(QUrl(args.first()));

    // The naive loop: the handler navigates and arms the timer again for a
    // full second, so the time the handler takes is added to every switch.
    QTimer timer;
    timer.setSingleShot(true);
    qsizetype next = 1;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        view.load(QUrl(args[next % args.size()]));
        ++next;
        timer.start(1000);
    });
    if (rotate) timer.start(first);
    return QApplication::exec();
}
