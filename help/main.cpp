// Zentrova Help: shows the user guide in one window and ends when it closes.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QSocketNotifier>
#include <QTextBrowser>
#include <csignal>

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}

// A logout or `kill` closes the window like the user would, so the program
// still ends through the event loop with exit code 0.
void closeOnTermination(QWidget* window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char c;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &c, 1);
        window->close();
    });
    struct sigaction action{};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zentrova Help"));

    const QString guide = QStringLiteral(":/help/guide.html");
    if (!QFile::exists(guide)) {
        qCritical("Zentrova Help: the guide is missing from this program");
        return 1;
    }
    const QString icon = QApplication::applicationDirPath() + QStringLiteral("/zentrova.ico");
    if (QFile::exists(icon)) QApplication::setWindowIcon(QIcon(icon));

    QTextBrowser window;
    window.setWindowTitle(QStringLiteral("Zentrova Help"));
    window.setOpenLinks(true);
    window.setOpenExternalLinks(false);
    window.setSource(QUrl(QStringLiteral("qrc") + guide));
    window.resize(680, 600);
    closeOnTermination(&window);
    window.show();
    return app.exec();
}
