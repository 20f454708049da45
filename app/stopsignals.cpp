#include "app/stopsignals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

Q_LOGGING_CATEGORY(lcStop, "zentrova.control", QtWarningMsg)

namespace stopsignals {

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
int g_pair[2] = {-1, -1};
// The signals taken here; one ignored at the start (nohup, a shell's
// background job) stays ignored.
std::array<bool, 3> g_taken{};

// Async-signal-safe: one write to a non-blocking socket, errno kept. A full
// socket means a stop is pending already.
void onSignal(int sig) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::send(g_pair[0], &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    errno = saved;
}

void restoreDefaults() {
    for (size_t i = 0; i < kSignals.size(); ++i) {
        if (!g_taken[i]) continue;
        struct sigaction sa{};
        sa.sa_handler = SIG_DFL;
        sigemptyset(&sa.sa_mask);
        ::sigaction(kSignals[i], &sa, nullptr);
    }
}

}  // namespace

bool install(std::function<void()> stop) {
    if (g_pair[0] >= 0) return false;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0) {
        qCWarning(lcStop) << "cannot take the stop signals:" << strerror(errno);
        return false;
    }
    auto* notifier = new QSocketNotifier(g_pair[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, stop = std::move(stop)] {
        unsigned char byte = 0;
        while (::recv(g_pair[1], &byte, 1, MSG_DONTWAIT) == 1) {
        }
        // Asked once: the next signal ends the program where it stands.
        restoreDefaults();
        notifier->setEnabled(false);
        qCInfo(lcStop) << "stopping on signal" << int(byte);
        stop();
    });
    for (size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction old{};
        if (::sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa{};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        if (::sigaction(kSignals[i], &sa, nullptr) != 0) {
            qCWarning(lcStop) << "cannot take signal" << kSignals[i] << ":" << strerror(errno);
            restoreDefaults();
            return false;
        }
        g_taken[i] = true;
    }
    return true;
}

}  // namespace stopsignals
