/*
 * Plays many screens against one list server from a few threads. add() opens a link and claims a
 * heartbeat row for each screen, and start() divides the screens among threads that run loop().
 * Each loop sleeps on its screens' database sockets and an eventfd, fetches pending commands and
 * writes back what the test's callback returns. add() must come before start(), because the loops
 * read m_screens without a lock. The callback runs on the loop threads, so with several of them it
 * can be called concurrently.
 */
#include "tests/simscreens.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <algorithm>
#include <cstdio>

#include "store/dberror.h"
#include "store/heartbeat.h"

// Once start() has run, a single loop thread uses each Screen, so held needs no lock.
struct SimScreens::Screen {
    QString name;
    std::unique_ptr<heartbeat::Link> link;
    QSet<qint64> held;  // rows left unanswered, looked at again on a poke
};

SimScreens::SimScreens(const QString& uri, Respond respond, const QString& password)
    : m_uri(uri), m_password(password), m_respond(std::move(respond)) {}

// The flag is set before the poke, so a loop woken by it sees the stop at its next check. The
// eventfds are closed only after the joins, as the loops still poll them until then.
SimScreens::~SimScreens() {
    m_stop = true;
    poke();
    for (std::thread& t : m_threads) t.join();
    for (int fd : m_wakes) ::close(fd);
}

bool SimScreens::add(const QString& name, const QString& group) {
    auto s = std::make_unique<Screen>();
    s->name = name;
    s->link = std::make_unique<heartbeat::Link>(m_uri, m_password);
    heartbeat::Beat b;
    b.name = name;
    b.group = group;
    b.host = QStringLiteral("sim-") + name;
    b.version = QStringLiteral("sim");
    b.instance = QUuid::createUuid().toString(QUuid::WithoutBraces);
    b.started = QDateTime::currentDateTimeUtc();
    b.state = QStringLiteral("running");
    try {
        s->link->open();
        if (s->link->claim(b)) {
            std::fprintf(stderr, "sim screen %s: the name is taken\n", qPrintable(name));
            return false;
        }
        remote::Channel(s->link->handle(), s->link->secrets()).ensureTables();
    } catch (const DbError& e) {
        std::fprintf(stderr, "sim screen %s: %s\n", qPrintable(name), qPrintable(e.text()));
        return false;
    }
    m_screens.push_back(std::move(s));
    return true;
}

bool SimScreens::start(int threads) {
    // At least one thread and at most one for each screen: 8 threads asked for 3 screens gives 3.
    const size_t n = std::max<size_t>(1, std::min<size_t>(size_t(threads), m_screens.size()));
    // All eventfds exist before the first thread starts, because loop() reads m_wakes and a later
    // push_back could move its storage.
    for (size_t t = 0; t < n; ++t) m_wakes.push_back(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    for (size_t t = 0; t < n; ++t) m_threads.emplace_back([this, t, n] { loop(t, n); });
    // Waits up to 1000 times 10 ms, about ten seconds. A loop whose listen fails never counts
    // itself ready, so the result is then false.
    for (int i = 0; i < 1000 && m_ready < int(n); ++i) QThread::msleep(10);
    return m_ready == int(n);
}

void SimScreens::poke() {
    // Raised before the eventfds are written, so a woken loop finds the new number. Several pokes
    // before a loop wakes merge into one look.
    ++m_poked;
    const quint64 one = 1;
    for (int fd : m_wakes) [[maybe_unused]]
        const auto w = ::write(fd, &one, sizeof one);
}

// Serves the screens first, first + step, first + 2 * step and so on: with step 2, thread 1 has
// screens 1, 3 and 5. No two threads share a link.
void SimScreens::loop(size_t first, size_t step) {
    const int wake = m_wakes[first];
    std::vector<pollfd> fds;
    try {
        for (size_t i = first; i < m_screens.size(); i += step)
            remote::Channel(m_screens[i]->link->handle(), {}).listen(remote::kCommandsChannel);
    } catch (const DbError& e) {
        std::fprintf(stderr, "sim screens: %s\n", qPrintable(e.text()));
        return;
    }
    ++m_ready;
    // Each screen's rows are read on its notice only, as a screen does.
    std::vector<bool> look(m_screens.size(), false);
    int seenPokes = 0;
    while (!m_stop) {
        fds.clear();
        fds.push_back({wake, POLLIN, 0});
        for (size_t i = first; i < m_screens.size(); i += step)
            fds.push_back({remote::Channel(m_screens[i]->link->handle(), {}).socket(), POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), 1000);
        // Reading sets the eventfd's counter back to zero; left unread, it would make every later
        // poll return at once.
        if (fds[0].revents & POLLIN) {
            quint64 n = 0;
            [[maybe_unused]] const auto r = ::read(wake, &n, sizeof n);
        }
        // Each loop compares the shared counter with its own last value, so one thread noticing a
        // poke does not hide it from the others.
        const int pokes = m_poked.load();
        const bool poked = pokes != seenPokes;
        seenPokes = pokes;
        for (size_t i = first; i < m_screens.size(); i += step) {
            Screen& s = *m_screens[i];
            remote::Channel channel(s.link->handle(), s.link->secrets());
            if (channel.notified() || poked) look[i] = true;
            if (!look[i]) continue;
            look[i] = false;
            try {
                // On a notice the held rows are passed over; on a poke nothing is skipped, so the
                // callback is asked about them again.
                const QSet<qint64> skip = poked ? QSet<qint64>{} : s.held;
                for (const remote::Command& c : channel.pending(s.name, skip)) {
                    const std::optional<remote::Answer> a = m_respond(s.name, c);
                    if (!a) {
                        s.held.insert(c.id);
                        continue;
                    }
                    // Dropped from held before the answer is written: if answer() throws, the next
                    // notice does not skip the row, and the command is not counted as handled.
                    s.held.remove(c.id);
                    channel.answer(s.name, *a);
                    ++m_handled;
                }
            } catch (const DbError& e) {
                std::fprintf(stderr, "sim screen %s: %s\n", qPrintable(s.name), qPrintable(e.text()));
            }
        }
    }
}

remote::Answer okAnswer(const remote::Command& c, const QString& json) {
    return {c.id, true, json, {}, 0, 0};
}

// The JSON is built by Qt so that quotes in the cause are escaped; "busy" gives
// {"error":"busy","ok":false} on one line.
remote::Answer refusedAnswer(const remote::Command& c, const QString& why) {
    return {c.id,
            false,
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}})
                    .toJson(QJsonDocument::Compact)),
            {},
            0,
            0};
}

QByteArray pngOf(QRgb colour, int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png;
}
