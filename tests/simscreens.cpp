#include "tests/simscreens.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSysInfo>
#include <QThread>
#include <QUuid>
#include <cstdio>

#include "store/dberror.h"
#include "store/heartbeat.h"

struct SimScreens::Screen {
    QString name;
    std::unique_ptr<heartbeat::Link> link;
    QSet<qint64> held;  // rows left unanswered, looked at again on a poke
};

SimScreens::SimScreens(const QString& uri, Respond respond)
    : m_uri(uri), m_respond(std::move(respond)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SimScreens::~SimScreens() {
    m_stop = true;
    poke();
    if (m_thread.joinable()) m_thread.join();
    if (m_wake >= 0) ::close(m_wake);
}

bool SimScreens::add(const QString& name, const QString& group) {
    auto s = std::make_unique<Screen>();
    s->name = name;
    s->link = std::make_unique<heartbeat::Link>(m_uri, QString());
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

bool SimScreens::start() {
    m_thread = std::thread([this] { loop(); });
    for (int i = 0; i < 500 && !m_ready; ++i) QThread::msleep(10);
    return m_ready;
}

void SimScreens::poke() {
    m_poke = true;
    const quint64 one = 1;
    if (m_wake >= 0) [[maybe_unused]]
        const auto n = ::write(m_wake, &one, sizeof one);
}

void SimScreens::loop() {
    std::vector<pollfd> fds;
    try {
        for (auto& s : m_screens) remote::Channel(s->link->handle(), {}).listen(remote::kCommandsChannel);
    } catch (const DbError& e) {
        std::fprintf(stderr, "sim screens: %s\n", qPrintable(e.text()));
        return;
    }
    m_ready = true;
    // Each screen's rows are read once when they start (none yet), then on
    // its notice only, as a screen does.
    std::vector<bool> look(m_screens.size(), false);
    while (!m_stop) {
        fds.clear();
        fds.push_back({m_wake, POLLIN, 0});
        for (auto& s : m_screens) fds.push_back({remote::Channel(s->link->handle(), {}).socket(), POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), 1000);
        if (fds[0].revents & POLLIN) {
            quint64 n = 0;
            [[maybe_unused]] const auto r = ::read(m_wake, &n, sizeof n);
        }
        const bool poked = m_poke.exchange(false);
        for (size_t i = 0; i < m_screens.size(); ++i) {
            Screen& s = *m_screens[i];
            remote::Channel channel(s.link->handle(), s.link->secrets());
            if (channel.notified() || poked) look[i] = true;
            if (!look[i]) continue;
            look[i] = false;
            try {
                const QSet<qint64> skip = poked ? QSet<qint64>{} : s.held;
                for (const remote::Command& c : channel.pending(s.name, skip)) {
                    const std::optional<remote::Answer> a = m_respond(s.name, c);
                    if (!a) {
                        s.held.insert(c.id);
                        continue;
                    }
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
