#include "app/control.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <limits>
#include <utility>

#include "app/form1.h"
#include "app/override.h"
#include "app/presentation.h"
#include "app/screenshot.h"
#include "app/syncrun.h"
#include "store/address.h"
#include "store/controlsocket.h"
#include "store/progfolder.h"
#include "store/recordset.h"
#include "ui/guard.h"
#include "ui/timer.h"
#include "ui/webbrowser.h"

Q_LOGGING_CATEGORY(lcControl, "zentrova.control", QtWarningMsg)

namespace {

QByteArray reply(QJsonObject o) {
    o.insert(QStringLiteral("ok"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray refusal(const QString& why) {
    return QJsonDocument(QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

// Whether pid is a live program of this user started from an executable of
// this program's name. Where /proc cannot tell, a live process of this user
// counts as one.
bool isLiveZentrova(qint64 pid) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
    // Another user's process (EPERM) is not this user's program either.
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    struct stat st{};
    if (::stat("/proc/self", &st) != 0) return true;
    if (::stat(proc.constData(), &st) != 0 || st.st_uid != ::geteuid()) return false;
    auto nameOf = [](QString path) {
        path.remove(QStringLiteral(" (deleted)"));
        return QFileInfo(path).fileName();
    };
    const QString own = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString exe = QFile::symLinkTarget(QString::fromLatin1(proc + "/exe"));
    if (!exe.isEmpty()) return nameOf(exe) == own;
    // A zombie has neither an executable nor a command line.
    QFile cmdline(QString::fromLatin1(proc + "/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly)) return false;
    const QByteArray first = cmdline.readAll().split('\0').value(0);
    return !first.isEmpty() && nameOf(QString::fromLocal8Bit(first)) == own;
}

// Removes the program folder's lock file when its holder is not a live
// Zentrova of this user: a pid that is dead or another program's, or
// nothing readable at all (an empty or garbage file). A holder that runs
// keeps an exclusive flock on the file (QLockFile does), so a file that
// cannot be flocked is never taken; a file just made empty by a holder that
// is about to lock and fill it is left a moment. True when it was removed
// (or is gone).
bool removeStaleLock(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) return false;
    const QByteArray text(buf, n);
    const qint64 age = qint64(::time(nullptr)) - qint64(opened.st_mtime);
    if (text.trimmed().isEmpty() && age >= 0 && age < 2) return false;
    bool number = false;
    const qint64 pid = text.left(text.indexOf('\n')).trimmed().toLongLong(&number);
    if (number && isLiveZentrova(pid)) return false;
    // Still the file judged: nobody can have replaced it while the flock is
    // held, unless it was removed and made anew in between.
    struct stat now{};
    if (::lstat(name.constData(), &now) != 0) return errno == ENOENT;
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return false;
    qCWarning(lcControl).noquote()
        << QStringLiteral("removing the stale lock %1 (%2)")
               .arg(path, number ? QStringLiteral("pid %1 is not a running Zentrova").arg(pid)
                                 : QStringLiteral("it names no process"));
    return ::unlink(name.constData()) == 0 || errno == ENOENT;
}

}  // namespace

ControlServer::ControlServer(Form1* main) : QObject(main), m_main(main), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) accept(s);
    });
}

ControlServer::~ControlServer() {
    for (QLocalSocket* s : std::exchange(m_clients, {})) disconnect(s, nullptr, this, nullptr);
    m_server->close();
}

bool ControlServer::listen() {
    QString note;
    const QString path = controlsocket::path(progfolder::path(), &note);
    if (!note.isEmpty()) qCWarning(lcControl).noquote() << note;
    if (path.isEmpty()) return false;
    if (m_server->listen(path)) return true;
    // Something is at the path already. A socket of this user's that answers
    // is a running program's: never taken. One nobody answers on was left by
    // a program that ended abnormally; anything else in this folder of the
    // user's own (another user's socket, a file) is not ours to talk to and
    // is replaced.
    const QString foreign = controlsocket::refusalOfFile(path);
    if (foreign.isEmpty()) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(1000) && controlsocket::refusalOfPeer(probe.socketDescriptor()).isEmpty())
            return false;
    } else {
        qCWarning(lcControl).noquote() << "replacing" << path << "-" << foreign;
    }
    QLocalServer::removeServer(path);
    const bool ok = m_server->listen(path);
    if (!ok)
        qCWarning(lcControl) << "cannot listen for zentrovactl on" << path << ":" << m_server->errorString();
    return ok;
}

namespace {

// The longest request: an override's address and its seconds.
constexpr qint64 kMaxLine = controlsocket::kMaxRequestLine;
// Answers waiting for a client beyond this: nothing more is read from it
// until it has read them (a screenshot's PNG is more than this alone).
constexpr qint64 kMaxQueued = 16 * 1024;
// Requests answered for one client in one turn of the event loop; the rest
// wait for the next turn, with the rotation's timers in between.
constexpr int kLinesPerTurn = 8;

// Set on a connection while its screenshot is made: nothing more is read
// from it until the picture is written.
constexpr char kShooting[] = "zentrova-screenshot";

void drop(QLocalSocket* socket, const QString& why) {
    qCDebug(lcControl).noquote() << "a connection closed:" << why;
    socket->abort();
    socket->deleteLater();
}

}  // namespace

void ControlServer::accept(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // The socket and its folder are the user's only; a process of another
    // user that reaches it all the same (root) is not served.
    const QString refused = controlsocket::refusalOfPeer(socket->socketDescriptor());
    if (!refused.isEmpty()) {
        drop(socket, refused);
        return;
    }
    if (m_clients.size() >= kMaxClients) {
        // The new one is the likeliest to be a person's zentrovactl.
        drop(m_clients.takeFirst(), "too many connections; this one was the longest without a request");
    }
    m_clients << socket;
    connect(socket, &QObject::destroyed, this, [this, socket] { m_clients.removeOne(socket); });
    // Read from the system only as far as a few requests; the rest waits
    // there, and a client writing more than that waits for us.
    socket->setReadBufferSize(4 * kMaxLine);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, socket, [socket] { drop(socket, "a few seconds without a request"); });
    idle->start(kIdleMs);
    auto* turn = new QTimer(socket);
    turn->setSingleShot(true);
    turn->setInterval(0);
    const auto more = [this, socket, idle, turn] { serve(socket, idle, turn); };
    connect(turn, &QTimer::timeout, this, more);
    connect(socket, &QLocalSocket::readyRead, this, more);
    connect(socket, &QLocalSocket::bytesWritten, this, more);
    if (socket->bytesAvailable() > 0) turn->start();
}

void ControlServer::serve(QLocalSocket* socket, QTimer* idle, QTimer* turn) {
    const QPointer<QLocalSocket> alive(socket);
    if (socket->property(kShooting).toBool()) return;
    int answered = 0;
    while (alive && socket->state() == QLocalSocket::ConnectedState && socket->canReadLine() &&
           socket->bytesToWrite() <= kMaxQueued) {
        if (answered == kLinesPerTurn) {
            turn->start();
            return;
        }
        const QByteArray raw = socket->readLine(kMaxLine + 1);
        if (!raw.endsWith('\n')) {
            drop(socket, "a line longer than any request");
            return;
        }
        const QString line = QString::fromUtf8(raw).trimmed();
        qCDebug(lcControl) << "request" << line;
        if (line == QLatin1String("screenshot")) {
            shoot(socket, idle, turn);
            return;
        }
        const QByteArray reply = answer(line);
        if (!alive || socket->state() != QLocalSocket::ConnectedState) return;
        socket->write(reply);
        ++answered;
        idle->start(kIdleMs);
        m_clients.removeOne(socket);
        m_clients << socket;
    }
    if (!alive || socket->state() != QLocalSocket::ConnectedState) return;
    // Part of a line longer than any request: not heard.
    if (!socket->canReadLine() && socket->bytesAvailable() > kMaxLine)
        drop(socket, "a line longer than any request");
}

// The picture's answer is a line, {"ok":true,"png":N,"width":W,"height":H},
// and then the N bytes of the PNG as they are: no text encoding to grow it
// by a third, and the line stays a request's answer like any other (a
// refusal is one line alone). The grab is the only part on this thread;
// the PNG is made on a worker, and while it is this client is not read
// from, so that it has one picture under way at most.
void ControlServer::shoot(QLocalSocket* socket, QTimer* idle, QTimer* turn) {
    socket->setProperty(kShooting, true);
    idle->stop();
    const QPointer<QLocalSocket> alive(socket);
    screenshot::take(*m_main, socket, [this, alive, idle, turn](const screenshot::Shot& shot) {
        if (!alive || alive->state() != QLocalSocket::ConnectedState) return;
        QLocalSocket* s = alive;
        if (shot.png.isEmpty()) {
            s->write(refusal(shot.refusal));
        } else {
            s->write(reply({{QStringLiteral("png"), qint64(shot.png.size())},
                            {QStringLiteral("width"), shot.size.width()},
                            {QStringLiteral("height"), shot.size.height()}}));
            s->write(shot.png);
        }
        s->setProperty(kShooting, false);
        idle->start(kIdleMs);
        m_clients.removeOne(s);
        m_clients << s;
        turn->start();
    });
}

QByteArray ControlServer::answer(const QString& request) {
    Form1& f = *m_main;
    const QStringList words = request.split(' ', Qt::SkipEmptyParts);
    const QString command = words.value(0);
    if (!f.pages.isOpen()) return refusal(QStringLiteral("the page list is not open"));
    // The countdown starts again on the page now shown, when it runs.
    auto restartCountdown = [&] {
        if (!f.Timer1->isTicking()) return;
        if (f.nothingOn()) return;
        f.countdown.setSeconds(f.secondsAt(f.pages.RS1().position()));
        f.showCountdown();
    };
    // An override holds the rotation: what would move it is refused until
    // it is cleared.
    static const QStringList moves{"next", "previous", "pause", "resume", "show"};
    if (f.overrideOn() && moves.contains(command))
        return refusal(QStringLiteral("an override is on screen (zentrovactl override --clear ends it)"));
    try {
        if (command == QLatin1String("override") && words.size() == 2 && words[1] == QLatin1String("clear")) {
            if (!f.overridePage->clear()) return refusal(QStringLiteral("no override is on"));
            return reply({});
        }
        if (command == QLatin1String("override") && (words.size() == 2 || words.size() == 3)) {
            int seconds = 0;
            if (words.size() == 3) {
                bool ok = false;
                seconds = words[2].toInt(&ok);
                if (!ok || seconds <= 0)
                    return refusal(QStringLiteral("an override's seconds are a whole number above 0"));
            }
            const QString refused = f.overridePage->show(words[1], seconds);
            if (!refused.isEmpty())
                return refusal(QStringLiteral("%1: %2").arg(address::brief(words[1]), refused));
            return reply({});
        }
        // In step with a group: the group's run is changed, and every
        // screen of the group follows.
        if (f.sync && moves.contains(command)) {
            QString why;
            if (command == QLatin1String("next") && words.size() == 1) {
                f.sync->next();
                return reply({});
            }
            if (command == QLatin1String("previous") && words.size() == 1) {
                f.sync->previous();
                return reply({});
            }
            if (command == QLatin1String("pause") && words.size() == 1)
                return f.sync->pause(&why) ? reply({}) : refusal(why);
            if (command == QLatin1String("resume") && words.size() == 1)
                return f.sync->resume(&why) ? reply({}) : refusal(why);
            if (command == QLatin1String("show") && words.size() == 2) {
                bool ok = false;
                const qint64 id = words[1].toLongLong(&ok);
                if (!ok || !f.sync->show(id))
                    return refusal(QStringLiteral("there is no page %1 for the group").arg(words[1]));
                return reply({});
            }
        }
        if (command == QLatin1String("next") && words.size() == 1) {
            guard::step(lcControl(), "next", "advance", [&] { f.Command7_Click(); });
            restartCountdown();
            return reply({});
        }
        if (command == QLatin1String("previous") && words.size() == 1) {
            Recordset& rs = f.pages.RS1();
            if (rs.position() <= 0)
                rs.MoveLast();
            else
                rs.MovePrevious();
            restartCountdown();
            return reply({});
        }
        using State = Form1::RunState;
        const State state = f.runState();
        // After Stop and Start, stopcount is still set while the run goes
        // on; Stop would then resume, so pause turns the timer off itself.
        if (command == QLatin1String("pause") && words.size() == 1) {
            if (state != State::Running)
                return refusal(state == State::Paused ? QStringLiteral("the rotation is paused already")
                                                      : QStringLiteral("the rotation is not running"));
            if (f.stopcount == 0)
                f.ShockwaveFlash2_Activate();
            else
                f.Timer1->setEnabled(false);
            return reply({});
        }
        if (command == QLatin1String("resume") && words.size() == 1) {
            if (state == State::Running) return refusal(QStringLiteral("the rotation is running"));
            if (state != State::Paused)
                return refusal(QStringLiteral("the rotation is not paused (Start starts it)"));
            f.ShockwaveFlash2_Activate();
            return reply({});
        }
        if (command == QLatin1String("show") && words.size() == 2) {
            bool ok = false;
            const qint64 id = words[1].toLongLong(&ok);
            if (!ok || !f.pages.moveTo(QString::number(id)))
                return refusal(QStringLiteral("there is no page %1").arg(words[1]));
            // As a click on its row: the page is shown and the rotation stops.
            f.DataGrid1_Click();
            return reply({});
        }
        if (command == QLatin1String("reload") && words.size() == 1) {
            f.WebBrowser1->Reload();
            return reply({});
        }
        if (command == QLatin1String("status") && words.size() == 1) {
            bool automatic = false;
            guard::step(lcControl(), "status", "read the mode", [&] { automatic = f.settings.automatic(); });
            bool scheduled = false;
            guard::step(lcControl(), "status", "the pages' hours",
                        [&] { scheduled = f.pageSchedule().anyScheduled(); });
            QJsonObject status{
                {QStringLiteral("id"), f.pages.currentId().toLongLong()},
                {QStringLiteral("url"), f.pageurl},
                {QStringLiteral("countdown"), f.countdown.display()},
                {QStringLiteral("seconds"), f.countdown.seconds()},
                {QStringLiteral("passesLeft"), int(f.clickcount)},
                {QStringLiteral("pages"), f.pages.RS1().rowCount()},
                {QStringLiteral("mode"), automatic ? QStringLiteral("automatic") : QStringLiteral("manual")},
                {QStringLiteral("pageSeconds"), f.secondsAt(f.pages.RS1().position())},
                {QStringLiteral("state"), stateWord(f)},
                {QStringLiteral("fullscreen"), f.presentation && f.presentation->isActive()},
                // What keeps the list or the settings on screen from being
                // those of the file or the server.
                {QStringLiteral("troubles"), QJsonArray::fromStringList(f.pages.troubles())}};
            if (f.overrideOn())
                // The address over the rotation and when it ends (null:
                // when it is cleared).
                status.insert(QStringLiteral("override"),
                              QJsonObject{{QStringLiteral("url"), f.overridePage->address()},
                                          {QStringLiteral("until"),
                                           f.overridePage->end().isValid()
                                               ? QJsonValue(f.overridePage->end().toString(Qt::ISODate))
                                               : QJsonValue()}});
            if (scheduled)
                // While nothing is on, when the next page comes on (null:
                // none ever will); while a page is on, null.
                status.insert(QStringLiteral("nextOn"),
                              f.nothingOn() && f.nextComesOn().isValid()
                                  ? QJsonValue(f.nextComesOn().toString(Qt::ISODate))
                                  : QJsonValue());
            return reply(status);
        }
        if (command == QLatin1String("raise") && words.size() == 1) {
            if (f.presentation && f.presentation->isActive()) {
                f.presentation->raise();
                f.presentation->activateWindow();
            } else {
                f.mnuTrayRestore_Click();
            }
            return reply({});
        }
    } catch (const std::exception& e) {
        return refusal(QString::fromUtf8(e.what()));
    }
    return refusal(QStringLiteral("unknown request: %1").arg(request.left(80)));
}

const QStringList& ControlServer::stateWords() {
    static const QStringList words{QStringLiteral("running"), QStringLiteral("nothing-on"),
                                   QStringLiteral("paused"), QStringLiteral("stopped"),
                                   QStringLiteral("override")};
    return words;
}

QString ControlServer::stateWord(const Form1& f) {
    using State = Form1::RunState;
    const State state = f.runState();
    if (f.overrideOn()) return QStringLiteral("override");
    return state == State::Running && f.nothingOn() ? QStringLiteral("nothing-on")
           : state == State::Running                ? QStringLiteral("running")
           : state == State::Paused                 ? QStringLiteral("paused")
                                                    : QStringLiteral("stopped");
}

std::optional<int> ControlServer::claimFolder(QLockFile& lock, const QString& programFolder, int waitMs) {
    // Held for the program's whole run: only a holder that is no longer
    // running leaves a stale lock, however old it is; Qt's own check takes
    // a lock it cannot read (empty, garbage) for a live one, so the program
    // judges those itself.
    lock.setStaleLockTime(0);
    // No folder of the user's own for the lock (the socket's warning says
    // why): the program runs unguarded.
    if (lock.fileName().isEmpty()) return std::nullopt;
    QElapsedTimer waited;
    waited.start();
    // The request to come to the front, sent once the holder listens; its
    // answer is waited for on the same connection, so that a holder that is
    // stopped or hangs gets one request, not one every few seconds.
    QLocalSocket asked;
    QByteArray heard;
    QString told;
    const auto refuse = [&told](const QString& path, const QString& why) {
        if (told != path) qCWarning(lcControl).noquote() << "not talking to" << path << "-" << why;
        told = path;
    };
    for (;;) {
        if (lock.tryLock(0)) return std::nullopt;
        if (lock.error() != QLockFile::LockFailedError) {
            // A runtime folder we cannot write in: run unguarded rather
            // than not at all; the socket check still catches a running one.
            qCWarning(lcControl) << "cannot take the lock" << lock.fileName() << "- starting without it";
            return std::nullopt;
        }
        if (removeStaleLock(lock.fileName())) continue;
        if (asked.state() == QLocalSocket::UnconnectedState) {
            heard.clear();
            // Only a program of this user's is asked; a refusal is told
            // once, as this is tried again while the lock's holder starts.
            const QString path = controlsocket::path(programFolder);
            if (const QString why = controlsocket::refusalOfFile(path); !why.isEmpty()) {
                refuse(path, why);
            } else {
                asked.connectToServer(path);
                if (asked.waitForConnected(1000)) {
                    if (const QString peer = controlsocket::refusalOfPeer(asked.socketDescriptor());
                        !peer.isEmpty()) {
                        asked.abort();
                        refuse(path, peer);
                    } else {
                        asked.write("raise\n");
                        asked.flush();
                    }
                }
            }
        }
        if (asked.state() == QLocalSocket::ConnectedState) {
            asked.waitForReadyRead(100);
            heard += asked.readAll();
            if (heard.contains('\n')) return 0;
        } else {
            QThread::msleep(100);
        }
        if (waited.elapsed() >= waitMs) {
            qint64 pid = 0;
            lock.getLockInfo(&pid, nullptr, nullptr);
            qCWarning(lcControl).noquote()
                << QStringLiteral(
                       "another Zentrova (pid %1) holds this program folder and does not answer;"
                       " not starting a second one")
                       .arg(pid);
            return 1;
        }
    }
}
