#include "app/screenbeat.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "app/control.h"
#include "app/form1.h"
#include "app/override.h"
#include "app/presentation.h"
#include "app/screenshot.h"
#include "app/syncrun.h"
#include "store/address.h"
#include "store/clockoffset.h"
#include "store/dberror.h"
#include "store/listlocation.h"
#include "store/password.h"
#include "store/progfolder.h"
#include "store/remotecommands.h"
#include "store/runsettings.h"
#include "store/serverlink.h"
#include "ui/guard.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcBeat, "zentrova.heartbeat", QtWarningMsg)

namespace {

const char* const kStarting =
    "the screen is starting: its main window is not up yet (or a box at its start waits for an answer)";

// A refused command's answer, as the control socket words one.
remote::Answer refusal(qint64 id, const QString& why) {
    return {id,
            false,
            QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}})
                    .toJson(QJsonDocument::Compact)),
            {},
            0,
            0};
}

// How often a screen in step measures its clock against the server's.
constexpr int kMeasureSeconds = 120;
// A clock further off than this is told in the log.
constexpr qint64 kOffsetWarnMs = 50;

QList<QByteArray> rowValues(const Timeline::Row& row) {
    QList<QByteArray> out;
    for (const QVariant& v : row.values()) out << (v.isNull() ? QByteArray() : v.toString().toUtf8());
    return out;
}

std::optional<Timeline::Row> rowOf(const std::optional<QList<QByteArray>>& values) {
    if (!values) return std::nullopt;
    QVariantList list;
    for (const QByteArray& v : *values) list << (v.isNull() ? QVariant() : QVariant(QString::fromUtf8(v)));
    return Timeline::Row::fromValues(list);
}

}  // namespace

// The thread that sends the beats, and that carries the remote commands
// (store/remotecommands.h) between the server and the program's thread. It
// holds at most one beat, the newest: a beat that waited for a server that
// is away is worth nothing once a newer one is there. On the same connection
// it listens for the commands' notice; each command of this screen is handed
// to the program's thread (`deliver`, a queued call there) and its answer
// comes back to be written by this thread: the program's thread never waits
// for the server. What it works on is shared with it, so that at the
// program's end a thread still waiting for a server that does not answer
// is left behind (the process ends around it) instead of holding up the
// quit.
class ScreenBeat::Sender {
public:
    Sender(std::unique_ptr<heartbeat::Link> link, const heartbeat::Beat& identity,
           std::function<void(const remote::Command&)> deliver,
           std::function<void(const std::optional<remote::Override>&)> deliverOverride, bool inStep)
        : m_s(std::make_shared<State>()) {
        m_s->inStep = inStep;
        m_s->link = std::move(link);
        m_s->identity = identity;
        m_s->name = identity.name;
        m_s->group = identity.group;
        m_s->deliver = std::move(deliver);
        m_s->deliverOverride = std::move(deliverOverride);
        std::thread([s = m_s] { loop(*s); }).detach();
    }
    ~Sender() {
        std::unique_lock lock(m_s->mutex);
        m_s->stop = true;
        m_s->deliver = nullptr;
        m_s->deliverOverride = nullptr;
        m_s->deliverTimeline = nullptr;
        m_s->deliverOffset = nullptr;
        m_s->poke();
        m_s->wake.wait_for(lock, std::chrono::seconds(2), [&] { return m_s->done; });
    }
    void post(heartbeat::Beat beat) {
        const std::lock_guard lock(m_s->mutex);
        m_s->pending = std::move(beat);
        m_s->poke();
    }
    // The main window is up: the commands go to the program's thread, and
    // the beats come from there.
    void attach() {
        const std::lock_guard lock(m_s->mutex);
        m_s->attached = true;
        m_s->poke();
    }
    // The group's run to write (the newest replaces one not written yet).
    void writeTimeline(const Timeline::Row& row, bool onlyIfNone, quint64 number) {
        const std::lock_guard lock(m_s->mutex);
        m_s->timelineWrite = TimelineWrite{rowValues(row), onlyIfNone, number};
        m_s->poke();
    }
    void remeasure() {
        const std::lock_guard lock(m_s->mutex);
        m_s->remeasure = true;
        m_s->poke();
    }
    void setTimelineDelivery(std::function<void(const std::optional<QList<QByteArray>>&, quint64)> t,
                             std::function<void(qint64)> o) {
        const std::lock_guard lock(m_s->mutex);
        m_s->deliverTimeline = std::move(t);
        m_s->deliverOffset = std::move(o);
        m_s->timelineNew = m_s->timelineRead;
        m_s->offsetNew = m_s->offset.has_value();
        m_s->poke();
    }
    void answer(remote::Answer a) {
        const std::lock_guard lock(m_s->mutex);
        m_s->answers.push_back(std::move(a));
        m_s->poke();
    }

private:
    using Clock = std::chrono::steady_clock;
    struct TimelineWrite {
        QList<QByteArray> values;
        bool onlyIfNone = false;
        quint64 number = 0;
    };
    struct State {
        State() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
        ~State() {
            if (wakeFd >= 0) ::close(wakeFd);
        }
        // Wakes the thread out of its wait for the server (under `mutex`).
        void poke() {
            const quint64 one = 1;
            if (wakeFd >= 0) [[maybe_unused]]
                const auto n = ::write(wakeFd, &one, sizeof one);
            wake.notify_all();
        }
        std::unique_ptr<heartbeat::Link> link;
        heartbeat::Beat identity;
        QString name, group;
        bool attached = false;
        std::function<void(const remote::Command&)> deliver;
        std::function<void(const std::optional<remote::Override>&)> deliverOverride;
        // The override that applies to this screen as last read, handed
        // to the program's thread once it is up (`overrideNew`).
        std::optional<remote::Override> standing;
        bool overrideNew = false;
        // A screen in step: the group's run to write, the one last read
        // (after the writes up to `written`), and the clock's offset.
        bool inStep = false;
        std::optional<TimelineWrite> timelineWrite;
        quint64 written = 0;
        std::optional<QList<QByteArray>> timeline;
        bool timelineRead = false, timelineNew = false;
        std::optional<qint64> offset;
        bool offsetNew = false, remeasure = false;
        std::function<void(const std::optional<QList<QByteArray>>&, quint64)> deliverTimeline;
        std::function<void(qint64)> deliverOffset;
        std::mutex mutex;
        std::condition_variable wake;
        int wakeFd;
        std::optional<heartbeat::Beat> pending;
        std::deque<remote::Answer> answers;
        // Commands handed to the program's thread whose answer is not
        // written yet.
        QSet<qint64> busy;
        bool stop = false, done = false;
    };

    static void loop(State& s) {
        int attempts = 0;
        bool away = false, toldTaken = false, toldRefused = false, listening = false;
        // What this screen reads from the server (the group's run only in
        // step), and what to read again: what the notices name, all of it
        // at a (re)connection and wherever something else may have changed.
        const remote::Notices all =
            s.inStep ? remote::kAllNotices
                     : remote::Notices(remote::Notice::Commands) | remote::Notice::Override;
        remote::Notices fetch = all;
        bool toldTimeline = false, toldOffset = false, offsetFar = false;
        // The clock's offset as last measured, and when to measure it again.
        std::optional<qint64> offset;
        Clock::time_point nextMeasure{};
        Clock::time_point nextTry{};
        Clock::time_point nextOwnBeat = Clock::now() + std::chrono::seconds(heartbeat::kBeatSeconds);
        // When the override read last ends: another may apply then.
        constexpr Clock::time_point kNever = Clock::time_point::max();
        Clock::time_point overrideEnds = kNever;
        std::unique_lock lock(s.mutex);
        for (;;) {
            if (s.stop) break;
            if (s.attached && s.overrideNew && s.deliverOverride) {
                s.overrideNew = false;
                s.deliverOverride(s.standing);
            }
            if (s.timelineNew && s.deliverTimeline) {
                s.timelineNew = false;
                s.deliverTimeline(s.timeline, s.written);
            }
            if (s.offsetNew && s.deliverOffset && s.offset) {
                s.offsetNew = false;
                s.deliverOffset(*s.offset);
            }
            if (overrideEnds != kNever && Clock::now() >= overrideEnds) {
                overrideEnds = kNever;
                fetch = all;
            }
            const bool up = s.link->isUp();
            const bool due = up || Clock::now() >= nextTry;
            const bool measureDue = s.inStep && (s.remeasure || Clock::now() >= nextMeasure);
            const bool work = s.pending || !s.answers.empty() || !up || !listening || fetch ||
                              s.timelineWrite || measureDue;
            if (due && work) {
                std::optional<heartbeat::Beat> beat = std::move(s.pending);
                s.pending.reset();
                std::deque<remote::Answer> answers = std::move(s.answers);
                s.answers.clear();
                QSet<qint64> busy = s.busy;
                std::optional<TimelineWrite> timelineWrite = std::move(s.timelineWrite);
                s.timelineWrite.reset();
                bool measure = measureDue;
                s.remeasure = false;
                lock.unlock();
                if (beat) beat->memoryKb = heartbeat::memoryKb();
                bool timelineRead = false, measured = false;
                std::optional<QList<QByteArray>> timeline;
                QList<qint64> written;
                QList<remote::Command> asked;
                bool overrideRead = false;
                std::optional<remote::Override> standing;
                try {
                    if (!s.link->isUp()) {
                        listening = false;
                        s.link->open();
                    }
                    remote::Channel channel(s.link->handle(), s.link->secrets());
                    if (!listening) {
                        channel.listen(remote::kCommandsChannel);
                        channel.listen(remote::kOverrideChannel);
                        if (s.inStep) channel.listen(remote::kTimelineChannel);
                        listening = true;
                        fetch = all;
                        // A new connection may reach a server on another
                        // clock.
                        measure = s.inStep;
                    }
                    if (measure) {
                        try {
                            const clockoffset::Reading r =
                                clockoffset::measure(s.link->handle(), s.link->secrets());
                            offset = r.offsetMs();
                            measured = true;
                            toldOffset = false;
                            const bool far = std::abs(*offset) > kOffsetWarnMs;
                            if (far && !offsetFar)
                                qCWarning(lcBeat).noquote()
                                    << QStringLiteral(
                                           "this screen's clock is %1 ms off the database server's "
                                           "(measured within %2 ms); the group's cuts are timed on the "
                                           "server's clock, but a clock kept by NTP keeps the screens "
                                           "together")
                                           .arg(*offset)
                                           .arg((r.roundTripUs + 1999) / 2000);
                            offsetFar = far;
                        } catch (const DbError& e) {
                            if (!s.link->isUp()) throw;
                            if (!toldOffset)
                                qCWarning(lcBeat).noquote()
                                    << "the server's clock cannot be read (" + e.cause() + ")";
                            toldOffset = true;
                        }
                        nextMeasure = Clock::now() + std::chrono::seconds(kMeasureSeconds);
                    }
                    if (timelineWrite) {
                        const quint64 number = timelineWrite->number;
                        try {
                            channel.setTimeline(s.group, timelineWrite->values, timelineWrite->onlyIfNone);
                            toldTimeline = false;
                        } catch (const DbError& e) {
                            if (!s.link->isUp()) throw;
                            if (!toldTimeline)
                                qCWarning(lcBeat).noquote()
                                    << "the group's run cannot be written on the server (" + e.cause() +
                                           "); the screen follows the run the server has";
                            toldTimeline = true;
                        }
                        // Written or not, the next reading is the server's word.
                        timelineWrite.reset();
                        lock.lock();
                        s.written = std::max(s.written, number);
                        lock.unlock();
                        fetch = all;
                    }
                    if (beat) beat->clockOffsetMs = offset;
                    // A refusal with the connection still up (the tables
                    // missing on a server made before them, a role without
                    // the grant) is told once and costs neither the beats
                    // nor the connection; a command it concerns is dropped.
                    const auto commandsRefused = [&](const DbError& e) {
                        if (!s.link->isUp()) throw;
                        if (!toldRefused)
                            qCWarning(lcBeat).noquote()
                                << "the server refuses the remote commands (" + e.cause() +
                                       "); the screen carries out none until it takes them";
                        toldRefused = true;
                    };
                    while (!answers.empty()) {
                        const remote::Answer& a = answers.front();
                        try {
                            channel.answer(s.name, a);
                        } catch (const DbError& e) {
                            commandsRefused(e);
                        }
                        written << a.id;
                        answers.pop_front();
                    }
                    if (beat) {
                        const bool mine = s.link->beat(*beat);
                        if (!mine && !toldTaken)
                            qCWarning(lcBeat).noquote()
                                << QStringLiteral(
                                       "another screen took the name \"%1\" while this one was away; "
                                       "its row is left to it")
                                       .arg(beat->name);
                        toldTaken = !mine;
                    }
                    // A notice that came while the statements ran.
                    fetch |= channel.notified(nullptr, s.group, s.name) & all;
                    if (fetch) {
                        const remote::Notices now = std::exchange(fetch, {});
                        for (qint64 id : written) busy.remove(id);
                        try {
                            // Each at its own notice, and all of them at
                            // every (re)connection: a screen that starts or
                            // comes back during an override or a run in step
                            // shows it.
                            if (now & remote::Notice::Commands) asked = channel.pending(s.name, busy);
                            if (now & remote::Notice::Override) {
                                standing = channel.overrideFor(s.name, s.group);
                                overrideRead = true;
                            }
                            if (now & remote::Notice::Timeline) {
                                timeline = channel.timeline(s.group);
                                timelineRead = true;
                            }
                            toldRefused = false;
                        } catch (const DbError& e) {
                            commandsRefused(e);
                        }
                    }
                    if (away)
                        qCWarning(lcBeat).noquote() << "the heartbeat reaches the database server again";
                    away = false;
                    attempts = 0;
                } catch (const DbError& e) {
                    s.link->close();
                    listening = false;
                    // A write the server did not take is dropped: the run
                    // it has is read when it is back.
                    if (timelineWrite) {
                        const std::lock_guard held(s.mutex);
                        s.written = std::max(s.written, timelineWrite->number);
                    }
                    if (!away)
                        qCWarning(lcBeat).noquote()
                            << "the heartbeat cannot reach the database server (" + e.cause() +
                                   "); the rotation goes on, and the server is tried again";
                    away = true;
                    nextTry = Clock::now() + std::chrono::milliseconds(ServerLink::backoffMs(attempts++));
                }
                lock.lock();
                // Answers not written wait for the server, before newer ones.
                for (auto it = answers.rbegin(); it != answers.rend(); ++it)
                    s.answers.push_front(std::move(*it));
                for (qint64 id : written) s.busy.remove(id);
                if (overrideRead) {
                    if (standing != s.standing || !s.attached) {
                        s.standing = standing;
                        s.overrideNew = true;
                    }
                    overrideEnds = kNever;
                    if (standing && standing->secondsLeft > 0)
                        overrideEnds = Clock::now() + std::chrono::seconds(standing->secondsLeft) +
                                       std::chrono::milliseconds(500);
                }
                if (timelineRead) {
                    s.timeline = timeline;
                    s.timelineRead = true;
                    s.timelineNew = true;
                }
                if (measured) {
                    s.offset = offset;
                    s.offsetNew = true;
                }
                for (const remote::Command& c : asked) {
                    if (!s.deliver) break;
                    s.busy.insert(c.id);
                    if (s.attached)
                        s.deliver(c);
                    else
                        // Until the main window is up, the program's thread
                        // may be held by a box (an error at the start halts
                        // it): the answer is given here.
                        s.answers.push_back(refusal(c.id, kStarting));
                }
                continue;
            }
            // Until the main window is up, this thread keeps the row alive
            // itself, "starting".
            if (!s.attached && Clock::now() >= nextOwnBeat) {
                s.pending = s.identity;
                nextOwnBeat = Clock::now() + std::chrono::seconds(heartbeat::kBeatSeconds);
                continue;
            }
            // Nothing to do until a beat or an answer is posted, a notice
            // comes, or the time to try the server again.
            const int fd = up ? remote::Channel(s.link->handle(), {}).socket() : -1;
            const auto until = [](Clock::time_point t) {
                return int(std::max<qint64>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count() + 1));
            };
            int timeout = up ? -1 : until(nextTry);
            const auto atLatest = [&](Clock::time_point t) {
                timeout = timeout < 0 ? until(t) : std::min(timeout, until(t));
            };
            if (!s.attached) atLatest(nextOwnBeat);
            if (overrideEnds != kNever) atLatest(overrideEnds);
            if (s.inStep && up) atLatest(nextMeasure);
            lock.unlock();
            pollfd fds[2] = {{s.wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
            ::poll(fds, fd >= 0 ? 2 : 1, timeout);
            if (fds[0].revents & POLLIN) {
                quint64 n = 0;
                [[maybe_unused]] const auto r = ::read(s.wakeFd, &n, sizeof n);
            }
            if (fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                bool broken = false;
                fetch |= remote::Channel(s.link->handle(), {}).notified(&broken, s.group, s.name) & all;
                if (broken) {
                    s.link->close();
                    listening = false;
                }
            }
            lock.lock();
        }
        s.link->close();
        s.done = true;
        s.wake.notify_all();
    }

    std::shared_ptr<State> m_s;
};

ScreenBeat::ScreenBeat(std::unique_ptr<heartbeat::Link> link, const heartbeat::Beat& identity, bool inStep)
    : m_beat(identity), m_inStep(inStep) {
    m_sender = std::make_unique<Sender>(
        std::move(link), identity,
        [this](const remote::Command& c) {
            QMetaObject::invokeMethod(this, [this, c] { carryOut(c); }, Qt::QueuedConnection);
        },
        [this](const std::optional<remote::Override>& o) {
            QMetaObject::invokeMethod(this, [this, o] { takeOverride(o); }, Qt::QueuedConnection);
        },
        inStep);
}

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
    if (link->isUp()) {
        try {
            remote::Channel(link->handle(), link->secrets()).ensureTables();
        } catch (const DbError& e) {
            qCWarning(lcBeat).noquote()
                << "the tables of the remote commands could not be made (" + e.cause() +
                       "); the screen takes no commands from the server until they are";
        }
        try {
            link->addLaterColumns();
        } catch (const DbError& e) {
            // The beats go on without what the table cannot hold.
            qCInfo(lcBeat).noquote() << "the table of the screens could not be given its newer columns (" +
                                            e.cause() + ")";
        }
    }
    const bool inStep = RunSettings::sync() && !b.group.isEmpty();
    if (RunSettings::sync() && !inStep)
        qCWarning(lcBeat)
            << "Sync=on is for the screens of a Group: this screen has none, and runs on its own";
    return new ScreenBeat(std::move(link), b, inStep);
}

void ScreenBeat::attach(Form1* main, ControlServer* control) {
    m_main = main;
    m_control = control;
    setParent(main);
    connect(main->WebBrowser1, &WebBrowser::cardShown, this, &ScreenBeat::noteCard);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ScreenBeat::send);
    m_timer->start(heartbeat::kBeatSeconds * 1000);
    if (m_inStep) {
        auto* sync = new SyncRun(main, m_beat.group);
        main->sync = sync;
        sync->write = [this](const Timeline::Row& row, bool onlyIfNone, quint64 number) {
            m_sender->writeTimeline(row, onlyIfNone, number);
        };
        sync->remeasure = [this] { m_sender->remeasure(); };
        QPointer<SyncRun> to(sync);
        m_sender->setTimelineDelivery(
            [this, to](const std::optional<QList<QByteArray>>& values, quint64 written) {
                const std::optional<Timeline::Row> row = rowOf(values);
                QMetaObject::invokeMethod(
                    this,
                    [to, row, written] {
                        if (to) to->takeRow(row, written);
                    },
                    Qt::QueuedConnection);
            },
            [this, to](qint64 ms) {
                QMetaObject::invokeMethod(
                    this,
                    [to, ms] {
                        if (to) to->takeOffset(ms);
                    },
                    Qt::QueuedConnection);
            });
    }
    m_sender->attach();
    send();
}

void ScreenBeat::carryOut(const remote::Command& c) {
    if (!m_main || !m_control) {
        m_sender->answer(refusal(c.id, QString::fromLatin1(kStarting)));
        return;
    }
    static const QStringList known{"next", "previous", "pause", "resume", "reload", "show", "status"};
    if (c.command == QLatin1String("screenshot") && c.argument.isEmpty()) {
        const qint64 id = c.id;
        // The same picture as the local socket's, the PNG made on a worker.
        screenshot::take(*m_main, this, [this, id](const screenshot::Shot& shot) {
            if (shot.png.isEmpty()) {
                m_sender->answer(refusal(id, shot.refusal));
                return;
            }
            const QJsonObject o{{QStringLiteral("ok"), true},
                                {QStringLiteral("png"), qint64(shot.png.size())},
                                {QStringLiteral("width"), shot.size.width()},
                                {QStringLiteral("height"), shot.size.height()}};
            m_sender->answer({id, true, QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)),
                              shot.png, shot.size.width(), shot.size.height()});
        });
        return;
    }
    if (!known.contains(c.command)) {
        m_sender->answer(refusal(c.id, QStringLiteral("unknown request: %1").arg(c.request().left(80))));
        return;
    }
    // The control socket's own answer, as zentrovactl gets it there.
    const QByteArray line = m_control->answer(c.request()).trimmed();
    const bool ok = QJsonDocument::fromJson(line).object().value(QStringLiteral("ok")).toBool();
    m_sender->answer({c.id, ok, QString::fromUtf8(line), {}, 0, 0});
}

void ScreenBeat::takeOverride(const std::optional<remote::Override>& o) {
    if (!m_main || !m_main->overridePage) return;
    if (o == m_fromServer) return;
    Override& page = *m_main->overridePage;
    if (o) {
        const QString refused = page.show(o->url, o->secondsLeft);
        if (!refused.isEmpty()) {
            qCWarning(lcBeat).noquote()
                << "the override from the server is not shown:" << address::brief(o->url) + ':' << refused;
            // Not taken: what was on stays, and the next reading of this
            // same one is not tried again.
            m_fromServer = o;
            m_shownFromServer = false;
            return;
        }
        qCInfo(lcBeat).noquote() << "override from the server:" << address::brief(o->url);
        m_shownFromServer = true;
    } else if (m_shownFromServer) {
        // Cleared on the server: whatever override is on ends (one set here
        // meanwhile was set later and ends with it: the server's clear is
        // the latest word).
        page.clear();
        m_shownFromServer = false;
    }
    m_fromServer = o;
    // The others see it at once, not at the next beat.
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
    // An override is what is on screen.
    if (f.overrideOn()) {
        b.pageUrl = f.overridePage->address();
        return;
    }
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
