#include "app/screenbeat.h"

#include <unistd.h>

#include <QLoggingCategory>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/form1.h"
#include "app/presentation.h"
#include "store/dberror.h"
#include "store/listlocation.h"
#include "store/password.h"
#include "store/progfolder.h"
#include "store/runsettings.h"
#include "store/serverlink.h"
#include "ui/guard.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcBeat, "zentrova.heartbeat", QtWarningMsg)

// The thread that sends the beats. It holds at most one beat, the newest:
// a beat that waited for a server that is away is worth nothing once a
// newer one is there. What it works on is shared with it, so that at the
// program's end a thread still waiting for a server that does not answer
// is left behind (the process ends around it) instead of holding up the
// quit.
class ScreenBeat::Sender {
public:
    explicit Sender(std::unique_ptr<heartbeat::Link> link) : m_s(std::make_shared<State>()) {
        m_s->link = std::move(link);
        std::thread([s = m_s] { loop(*s); }).detach();
    }
    ~Sender() {
        std::unique_lock lock(m_s->mutex);
        m_s->stop = true;
        m_s->wake.notify_all();
        m_s->wake.wait_for(lock, std::chrono::seconds(2), [&] { return m_s->done; });
    }
    void post(heartbeat::Beat beat) {
        {
            const std::lock_guard lock(m_s->mutex);
            m_s->pending = std::move(beat);
        }
        m_s->wake.notify_all();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct State {
        std::unique_ptr<heartbeat::Link> link;
        std::mutex mutex;
        std::condition_variable wake;
        std::optional<heartbeat::Beat> pending;
        bool stop = false, done = false;
    };

    static void loop(State& s) {
        int attempts = 0;
        bool away = false, toldTaken = false;
        Clock::time_point nextTry{};
        std::unique_lock lock(s.mutex);
        for (;;) {
            s.wake.wait(lock, [&] { return s.stop || s.pending; });
            if (!s.stop && !s.link->isUp() && Clock::now() < nextTry)
                s.wake.wait_until(lock, nextTry, [&] { return s.stop; });
            if (s.stop) break;
            heartbeat::Beat beat = std::move(*s.pending);
            s.pending.reset();
            lock.unlock();
            beat.memoryKb = heartbeat::memoryKb();
            try {
                if (!s.link->isUp()) s.link->open();
                const bool mine = s.link->beat(beat);
                if (away) qCWarning(lcBeat).noquote() << "the heartbeat reaches the database server again";
                away = false;
                attempts = 0;
                if (!mine && !toldTaken)
                    qCWarning(lcBeat).noquote()
                        << QStringLiteral(
                               "another screen took the name \"%1\" while this one was away; "
                               "its row is left to it")
                               .arg(beat.name);
                toldTaken = !mine;
            } catch (const DbError& e) {
                s.link->close();
                if (!away)
                    qCWarning(lcBeat).noquote()
                        << "the heartbeat cannot reach the database server (" + e.cause() +
                               "); the rotation goes on, and the server is tried again";
                away = true;
                nextTry = Clock::now() + std::chrono::milliseconds(ServerLink::backoffMs(attempts++));
            }
            lock.lock();
        }
        s.link->close();
        s.done = true;
        s.wake.notify_all();
    }

    std::shared_ptr<State> m_s;
};

ScreenBeat::ScreenBeat(std::unique_ptr<heartbeat::Link> link, const heartbeat::Beat& identity)
    : m_beat(identity), m_sender(std::make_unique<Sender>(std::move(link))) {}

ScreenBeat::~ScreenBeat() = default;

ScreenBeat* ScreenBeat::claim() {
    const listlocation::Location list = listlocation::resolve();
    if (!list.server) return nullptr;
    auto link = std::make_unique<heartbeat::Link>(list.path, dbpassword::forServer(list.path));
    heartbeat::Beat b;
    const QString given = RunSettings::name();
    b.host = QSysInfo::machineHostName();
    b.name = given.isEmpty() ? b.host : given;
    b.group = RunSettings::group();
    b.version = QStringLiteral(ZENTROVA_VERSION);
    b.instance = QUuid::createUuid().toString(QUuid::WithoutBraces);
    b.pid = qint64(::getpid());
    b.started = QDateTime::currentDateTimeUtc();
    b.state = QStringLiteral("starting");
    try {
        link->open();
        std::optional<heartbeat::Link::Holder> holder = link->claim(b);
        if (holder && given.isEmpty() && holder->host == b.host) {
            // Another program of this host goes by the host's name.
            b.name = heartbeat::defaultName(b.host, progfolder::id(), true);
            holder = link->claim(b);
        }
        if (holder) {
            const QString message =
                QStringLiteral(
                    "Another screen named \"%1\" is running (on %2, seen %3 s ago).\nEach screen of a list "
                    "on a server needs a name of its own: set Name in zentrova.ini.")
                    .arg(b.name, holder->host)
                    .arg(holder->secondsAgo);
            qCCritical(lcBeat).noquote() << message;
            guard::fatal(message);
        }
    } catch (const DbError& e) {
        // The list's own connection says whether the server is there; the
        // heartbeat tries again on its own.
        qCWarning(lcBeat).noquote() << "the screen's name could not be taken on the server now (" +
                                           e.cause() + "); the heartbeat tries again";
        link->close();
    }
    return new ScreenBeat(std::move(link), b);
}

void ScreenBeat::attach(Form1* main) {
    m_main = main;
    setParent(main);
    connect(main->WebBrowser1, &WebBrowser::cardShown, this, &ScreenBeat::noteCard);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ScreenBeat::send);
    m_timer->start(heartbeat::kBeatSeconds * 1000);
    send();
}

void ScreenBeat::noteCard(const QString& address, const QString& cause) {
    m_beat.failureUrl = address;
    m_beat.failureCause = cause;
    m_beat.failureAt = QDateTime::currentDateTimeUtc();
}

QString ScreenBeat::stateOf(Form1& f) {
    using State = Form1::RunState;
    if (f.overrideOn()) return QStringLiteral("override");
    switch (f.runState()) {
        case State::Running:
            return f.nothingOn() ? QStringLiteral("nothing-on") : QStringLiteral("running");
        case State::Paused:
            return QStringLiteral("paused");
        case State::Ended:
            return QStringLiteral("ended");
        case State::Waiting:
            return QStringLiteral("waiting");
        case State::Starting:
            return QStringLiteral("starting");
    }
    return {};
}

void ScreenBeat::fill(heartbeat::Beat& b, Form1& f) {
    const guard::Steps step(lcBeat(), "heartbeat");
    b.state = stateOf(f);
    b.fullscreen = f.presentation && f.presentation->isActive();
    b.countdown = f.countdown.seconds();
    b.passesLeft = f.clickcount;
    b.rendererRestarts = f.WebBrowser1->rendererRestarts();
    b.pageUrl = f.pageurl.isEmpty() ? f.WebBrowser1->shownAddress() : f.pageurl;
    b.pageId = -1;
    step("the page on screen", [&] {
        if (!f.pages.isOpen()) return;
        bool ok = false;
        const qint64 id = f.pages.currentId().toLongLong(&ok);
        if (ok) b.pageId = id;
    });
}

void ScreenBeat::send() {
    if (!m_main) return;
    fill(m_beat, *m_main);
    m_sender->post(m_beat);
}
